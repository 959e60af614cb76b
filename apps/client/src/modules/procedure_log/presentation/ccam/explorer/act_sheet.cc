/*
 * Shows the details of the explorer's selected act, or a placeholder when there are none to show.
 * refresh() reads the controller's state, chooses one of five bodies and rebuilds only when that
 * choice or the details change; refreshToggles() then matches the simulation buttons to the
 * owner's inSimulation callback. buildSheet() builds the full body in one pass, with header() for
 * its top part, and both leave pointers in simulate_ and toggles_ to widgets inside that body, so
 * the two are cleared at every rebuild. Presses go out through the actions_ callbacks or to the
 * controller, and no press handler here calls refresh(): the owner does so once the state has
 * moved.
 */
#include "modules/procedure_log/presentation/ccam/explorer/act_sheet.h"

#include <QtCore/qvariantanimation.h>
#include <QtGui/qclipboard.h>
#include <QtGui/qguiapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qstackedwidget.h>

#include <algorithm>
#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/keyboard.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/ccam/explorer/ccam_explorer_controller.h"
#include "modules/procedure_log/presentation/ccam/explorer/related_acts.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_toggle.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

const AppLocalizations& messages() { return AppLocalizations::fr(); }

const QString kNoSelection = QStringLiteral("Aucun acte sélectionné");
const QString kNoSelectionBody = QStringLiteral("Choisissez un acte dans la liste pour afficher sa fiche.");
const QString kAddToSimulation = QStringLiteral("Ajouter à la simulation");
const QString kRemoveFromSimulation = QStringLiteral("Retirer de la simulation");
const QString kNoTariff = QStringLiteral("Non tarifé dans votre grille");
const QString kNoEffect = QStringLiteral("Sans effet sur le tarif");
const QString kComplements = QStringLiteral("Gestes complémentaires autorisés");
const QString kIncompatible = QStringLiteral("Actes incompatibles");

// The 2-pixel bar over a sheet being refreshed: a segment running along it.
class ThinProgress : public QWidget {
 public:
  // The animation holds only a position from 0 to 1, looping without end every 1200 ms; each new
  // value asks for a repaint, and paintEvent() reads the position back.
  ThinProgress() {
    setFixedHeight(dp(2));
    run_.setStartValue(0.0);
    run_.setEndValue(1.0);
    run_.setDuration(1200);
    run_.setLoopCount(-1);
    connect(&run_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

 protected:
  // The loop never finishes by itself, so it is tied to visibility: a hidden bar would otherwise
  // keep waking up to request repaints.
  void showEvent(QShowEvent*) override { run_.start(); }
  void hideEvent(QHideEvent*) override { run_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), rgba(pal().primarySoft));
    const double at = run_.currentValue().toDouble();
    const double segment = width() * 0.3;
    // The segment starts wholly left of the bar and ends wholly right of it, so the jump back to
    // the start of the loop isn't seen. At a width of 200 the segment is 60 wide and its left edge
    // goes from -60 through 70 at half time to 200.
    painter.fillRect(QRectF(-segment + at * (width() + segment), 0, segment, height()), rgba(pal().primary));
  }

 private:
  QVariantAnimation run_;
};

QWidget* centredSpinner() {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->addStretch();
  layout->addWidget(new ProgressSpinner(24), 0, Qt::AlignHCenter);
  layout->addStretch();
  return box;
}

// Returns the label it was given, so the call can wrap the label's creation. It also turns word
// wrap on, which a caller wanting a single line has to undo.
QLabel* selectable(QLabel* label) {
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

// "Activité 1", with " · Phase 0" when the activity has several phases.
QString phaseTitle(const api::ReferenceActivity& activity, const api::ReferencePhase& phase) {
  QString title = QStringLiteral("Activité ") + ProcedureLogLabels::of().activity(activity.code);
  if (activity.phases.size() > 1) title += QStringLiteral(" · Phase ") + QString::number(phase.code);
  return title;
}

// An absent bound stays absent through the widening instead of becoming 0, so a missing minimum
// age isn't mistaken for birth. The result can be empty, and buildSheet() then adds no age line.
QString ageOf(const api::ReferencePhase& phase) {
  const auto widen = [](const std::optional<std::uint8_t>& v) {
    return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
  };
  return ProcedureLogLabels::of().ageRange(widen(phase.min_age), widen(phase.max_age));
}

// Margins are zero so that nested columns line up; the spacing is given before scaling and goes
// through dp() here.
QWidget* column(int spacing, QWidget* parent = nullptr) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(dp(spacing));
  return box;
}

// The cast is unchecked: the box must have a QVBoxLayout, as those from column() do. Adding the
// child also makes the box its parent, which is why callers may create children without one.
void add(QWidget* box, QWidget* child) { static_cast<QVBoxLayout*>(box->layout())->addWidget(child); }

// A label on the left, a value at the right end.
QWidget* valueLine(QWidget* left, QWidget* right) {
  // A null right widget is allowed and leaves the whole width to the left one; versions without a
  // price and phases shown without a grid rely on it.
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(dp(12));
  row->addWidget(left, 1);
  if (right != nullptr) row->addWidget(right, 0, Qt::AlignRight | Qt::AlignVCenter);
  return line;
}

// One chapter of the act's path, indented by its depth, opening the chapter in the list.
class ChapterLine : public Pressable {
 public:
  ChapterLine(const api::ReferenceChapter& chapter, int depth) {
    setToolTip(QStringLiteral("Afficher le chapitre"));
    setAccessibleName(QString::fromStdString(chapter.number + " " + chapter.label));
    auto* row = new QHBoxLayout(this);
    // Each level adds 12 to a base indent of 6, before scaling: the root chapter starts at 6, a
    // chapter at depth 2 at 30.
    row->setContentsMargins(dp(6 + 12 * depth), dp(2), dp(4), dp(2));
    row->setSpacing(dp(8));
    number_ = plainLabel(QString::fromStdString(chapter.number), this);
    label_ = plainLabel(QString::fromStdString(chapter.label), this);
    label_->setWordWrap(true);
    // The labels cover most of the line, so they let mouse events through; otherwise they could
    // take the hover and the press meant for the line.
    for (QLabel* l : {number_, label_}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(number_, 0, Qt::AlignTop);
    row->addWidget(label_, 1);
    restyle();
    // Colours are written into the labels, so they have to be set again when the theme changes.
    // With the line as context, the connection ends when the line is destroyed.
    connect(&Theme::instance(), &Theme::changed, this, [this] { restyle(); });
  }

 protected:
  Qt::CursorShape idleCursor() const override { return Qt::ArrowCursor; }
  void paintEvent(QPaintEvent*) override {
    if (hoverAmount() <= 0) return;
    QPainter painter(this);
    QColor fill = rgba(pal().hover);
    // The hover colour's own transparency is scaled by the hover amount, so the fill fades in: an
    // alpha of 0.08 at half hover is painted at 0.04.
    fill.setAlphaF(fill.alphaF() * hoverAmount());
    roundedBox(painter, rect(), fill, QColor(0, 0, 0, 0), 0, dpF(4));
  }

 private:
  void restyle() {
    QFont code = fontOf(TextToken::code);
    code.setPixelSize(dp(12));
    styleLabel(number_, TextToken::code, pal().primary);
    // Set after styleLabel(), so that the smaller 12-pixel size is the one that stays.
    number_->setFont(code);
    styleLabel(label_, TextToken::dense);
  }
  QLabel* number_;
  QLabel* label_;
};

}  // namespace

// ---------------------------------------------------------------- frame

ActSheet::ActSheet(CcamExplorerController& explorer, BillingProfileStore& profile, Actions actions, QWidget* parent)
    : QWidget(parent), explorer_(explorer), profile_(profile), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("ccam.sheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  bar_ = new QWidget;
  auto* bar = new QHBoxLayout(bar_);
  bar->setContentsMargins(dp(8), dp(6), dp(8), dp(6));
  back_ = new AppTextButton(QStringLiteral("Retour"));
  back_->setObjectName(QStringLiteral("ccam.sheet.back"));
  back_->setIcon(AppIcon::chevronLeft);
  connect(back_, &QAbstractButton::clicked, this, [this] { explorer_.back(); });
  bar->addWidget(back_);
  bar->addStretch();
  close_ = new AppIconButton(AppIcon::close, messages().close());
  close_->setObjectName(QStringLiteral("ccam.sheet.close"));
  // closeAction_ is read at the press, so an action set or replaced after construction needs no
  // new connection.
  connect(close_, &QAbstractButton::clicked, this, [this] {
    if (closeAction_) closeAction_();
  });
  bar->addWidget(close_);
  layout->addWidget(bar_);

  progress_ = new ThinProgress;
  progress_->setObjectName(QStringLiteral("ccam.sheet.progress"));
  layout->addWidget(progress_);
  stack_ = new QStackedWidget;
  layout->addWidget(stack_, 1);
  // Comes last because refresh() uses the bar, both buttons, the progress line and the stack,
  // which must all exist by then.
  refresh();
}

// An empty function removes the close button again. The refresh is needed because the button's
// visibility, and that of the whole bar, depends on the action.
void ActSheet::setCloseAction(std::function<void()> close) {
  closeAction_ = std::move(close);
  refresh();
}

// Asks whether the bar was explicitly hidden, not whether it is on screen, so the answer holds
// even while the sheet or its window isn't shown.
bool ActSheet::progressShown() const { return !progress_->isHidden(); }

void ActSheet::refresh() {
  const auto& details = explorer_.details();
  const auto& selected = explorer_.selectedCode();
  back_->setVisible(explorer_.canGoBack());
  close_->setVisible(static_cast<bool>(closeAction_));
  // The bar goes away entirely when neither of its buttons has a use, so it leaves no empty strip
  // above the sheet.
  bar_->setVisible(explorer_.canGoBack() || closeAction_);
  // Needs details already held: a load that starts with none has only the spinner to show for it.
  progress_->setVisible(explorer_.detailsLoading() && details.has_value());

  QString kind;
  QString key;
  // The order of the tests matters. Details matching the selection win over loading, so a reload
  // keeps the sheet readable, while details of another act are passed over and the spinner shows.
  // With no matching details, no load and no error, the act is taken as not in force. The key adds
  // to the kind what the placeholder's text depends on, the act's code or the error message, so
  // going from one act not in force to another still rebuilds the message.
  if (!selected) {
    kind = key = QStringLiteral("empty");
  } else if (details && details->code == *selected) {
    kind = key = QStringLiteral("sheet");
  } else if (explorer_.detailsLoading()) {
    kind = key = QStringLiteral("loading");
  } else if (!explorer_.detailsError()) {
    kind = QStringLiteral("notInForce");
    key = kind + QString::fromStdString(*selected);
  } else {
    kind = QStringLiteral("error");
    key = kind + errorMessage(*explorer_.detailsError(), messages());
  }
  // Every sheet has the same key, so a change of act or of content is found by comparing the
  // details with those shown. Equal details after a reload keep the widgets, and with them the
  // scroll position and any opened section.
  const bool rebuild = key != key_ || (kind == QStringLiteral("sheet") && details != shown_);
  if (rebuild) {
    key_ = key;
    kind_ = kind;
    // These refer to the body about to be replaced. Clearing them before building lets
    // buildSheet() fill them afresh, and leaves them empty for the placeholders, so
    // refreshToggles() can't reach a deleted widget.
    simulate_ = nullptr;
    toggles_.clear();
    shown_.reset();
    QWidget* body = nullptr;
    if (kind == QStringLiteral("empty")) {
      body = new EmptyState(AppIcon::code, kNoSelection, kNoSelectionBody);
    } else if (kind == QStringLiteral("sheet")) {
      shown_ = details;
      body = buildSheet(*details);
    } else if (kind == QStringLiteral("loading")) {
      body = centredSpinner();
    } else if (kind == QStringLiteral("notInForce")) {
      body = new EmptyState(AppIcon::calendar, messages().ccamActNotInForce(QString::fromStdString(*selected)));
    } else {
      body = new EmptyState(AppIcon::warning, errorMessage(*explorer_.detailsError(), messages()));
    }
    body->setObjectName(QStringLiteral("ccam.sheet.") + kind);
    // The refresh may have been set off by a press on a widget inside the old body, so deletion
    // waits for the event loop; deleting at once could destroy the sender during its own signal.
    // body_ is null only on the first refresh.
    if (body_ != nullptr) {
      stack_->removeWidget(body_);
      body_->hide();
      body_->deleteLater();
    }
    body_ = body;
    stack_->addWidget(body_);
    stack_->setCurrentWidget(body_);
  }
  // Runs without a rebuild too, because adding or removing an act in the simulation changes
  // neither the key nor the details. After a rebuild it gives the new buttons their first correct
  // state.
  refreshToggles();
}

void ActSheet::refreshToggles() {
  // Without an inSimulation callback, every act counts as not in the simulation.
  const auto on = [this](const std::string& code) { return actions_.inSimulation && actions_.inSimulation(code); };
  if (simulate_ != nullptr && shown_) {
    const bool in = on(shown_->code);
    simulate_->setLabel(in ? kRemoveFromSimulation : kAddToSimulation);
    simulate_->setVariant(in ? AppButtonVariant::secondary : AppButtonVariant::primary);
    simulate_->setIcon(in ? AppIcon::remove : AppIcon::add);
  }
  // Each toggle is matched to its act through its dynamic "code" property. A toggle without it
  // would be looked up under an empty code, so whatever creates these toggles has to set it.
  for (SimulationToggle* toggle : toggles_) toggle->setSelected(on(toggle->property("code").toString().toStdString()));
}

// ---------------------------------------------------------------- body

QWidget* ActSheet::header(const api::ReferenceActDetails& details) {
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const QString code = QString::fromStdString(details.code);
  QWidget* box = column(8);

  auto* top = new QWidget;
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(dp(4));
  QLabel* codeText = selectable(themedLabel(code, TextToken::codeLarge, false, top));
  // Undoes the word wrap from selectable(), so the code stays on one line beside its copy button.
  codeText->setWordWrap(false);
  codeText->setObjectName(QStringLiteral("ccam.sheet.code"));
  row->addWidget(codeText);
  auto* copy = new AppIconButton(AppIcon::copy, QStringLiteral("Copier le code"), top);
  copy->setObjectName(QStringLiteral("ccam.sheet.copy"));
  // The code is captured by value: the handler runs long after this call, when the details passed
  // in may have been replaced. The clipboard is written in any case, but the notice needs a
  // visible sheet to appear on.
  connect(copy, &QAbstractButton::clicked, this, [this, code] {
    QGuiApplication::clipboard()->setText(code);
    if (isVisible()) AppSnackBar::show(this, messages().ccamCodeCopied(code));
  });
  row->addWidget(copy);
  row->addStretch();
  add(box, top);

  QLabel* label = selectable(themedLabel(QString::fromStdString(details.label), TextToken::heading, false, box));
  label->setObjectName(QStringLiteral("ccam.sheet.label"));
  add(box, label);
  // A short label identical to the full one would only repeat the line above, so it is left out.
  if (details.short_label != details.label) {
    QLabel* shortLabel =
        themedLabel(messages().ccamShortLabel(QString::fromStdString(details.short_label)), TextToken::caption, true, box);
    shortLabel->setObjectName(QStringLiteral("ccam.sheet.shortLabel"));
    shortLabel->setWordWrap(true);
    add(box, shortLabel);
  }

  auto* badges = new QWidget;
  auto* wrap = new WrapLayout(badges, dp(6), dp(6));
  wrap->addWidget(new AppBadge(labels.actKind(details.kind), BadgeTone::info));
  // An empty text means there is nothing to say about reimbursement, and no badge is added.
  if (const QString refund = labels.reimbursement(details.reimbursement); !refund.isEmpty())
    wrap->addWidget(new AppBadge(refund, BadgeTone::warning));
  if (details.prior_agreement) wrap->addWidget(new AppBadge(QStringLiteral("Entente préalable"), BadgeTone::warning));
  if (details.sex) wrap->addWidget(new AppBadge(labels.actSex(details.sex), BadgeTone::neutral));
  add(box, badges);

  // Starts in its "add" form whatever the simulation holds; refreshToggles(), run at the end of
  // the same refresh, corrects the label, variant and icon.
  simulate_ = new AppButton(kAddToSimulation);
  simulate_->setObjectName(QStringLiteral("ccam.sheet.simulate"));
  simulate_->setIcon(AppIcon::add);
  simulate_->setToolTip(commandEnterShortcut());
  connect(simulate_, &QAbstractButton::clicked, this, [this, code = details.code] {
    if (actions_.toggleAct) actions_.toggleAct(code);
  });
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(simulate_);
  buttonRow->addStretch();
  static_cast<QVBoxLayout*>(box->layout())->addLayout(buttonRow);
  return box;
}

// Adds the sections from top to bottom, leaving out those with no data, and fills toggles_ on the
// way. The result has no parent yet; refresh() hands it to the stack.
QWidget* ActSheet::buildSheet(const api::ReferenceActDetails& details) {
  const AppFormats formats = AppFormats::of();
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The content is resized to the viewport's width, so long texts wrap and the sheet scrolls only
  // vertically.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QWidget* content = column(16);
  content->layout()->setContentsMargins(dp(16), dp(12), dp(16), dp(24));
  scroll->setWidget(content);
  // setWidget() turns the content's background fill on, so both fills are switched off after it.
  // Done earlier, the content's setting would be undone and would cover the background behind the
  // sheet.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);

  add(content, header(details));

  // The act's place in the tree, root first.
  if (!details.chapters.empty()) {
    QWidget* path = column(0);
    path->setObjectName(QStringLiteral("ccam.sheet.chapters"));
    for (std::size_t i = 0; i < details.chapters.size(); ++i) {
      // The index serves as the depth, which holds because the path runs from the root down. The
      // chapter's id is copied into the handler, so it doesn't depend on the details staying
      // alive.
      auto* line = new ChapterLine(details.chapters[i], static_cast<int>(i));
      connect(line, &QAbstractButton::clicked, this, [this, id = details.chapters[i].id] {
        if (actions_.openChapter) actions_.openChapter(id);
      });
      add(path, line);
    }
    add(content, path);
  }

  // Validity, and the versions newest first when there are several.
  QWidget* validity = column(6);
  {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(dp(8));
    // A button used only as a picture: it takes neither focus nor mouse events, so it can't be
    // pressed.
    auto* icon = new AppIconButton(AppIcon::calendar, {}, line);
    icon->setSide(20);
    icon->setFocusable(false);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    const QString start = shownDate(formats, details.start);
    // Without an end date the act is still open, and the text gives only the start.
    QLabel* text = themedLabel(details.end ? messages().ccamValidBetween(start, shownDate(formats, *details.end))
                                           : messages().ccamValidSince(start),
                               TextToken::dense, false, line);
    text->setObjectName(QStringLiteral("ccam.sheet.validity"));
    row->addWidget(text, 1);
    add(validity, line);
  }
  // A single version would only repeat the validity line, so the history starts at two. The
  // versions are walked backwards, which puts the newest first as long as they are stored oldest
  // first.
  if (details.versions.size() >= 2) {
    QWidget* versions = column(8);
    for (auto v = details.versions.rbegin(); v != details.versions.rend(); ++v) {
      QWidget* texts = column(2);
      const QString start = shownDate(formats, v->start);
      QLabel* period = themedLabel(v->end ? messages().complianceTrackingRange(start, shownDate(formats, *v->end))
                                          : messages().ccamVersionSince(start),
                                   TextToken::denseStrong, false, texts);
      add(texts, period);
      // A version's label is shown only where its wording differs from the current one, so the
      // history points out renamed acts.
      if (v->label != details.label) {
        QLabel* former = themedLabel(QString::fromStdString(v->label), TextToken::caption, true, texts);
        former->setWordWrap(true);
        add(texts, former);
      }
      add(versions, valueLine(texts, v->price ? new AmountText(formats.money(*v->price)) : nullptr));
    }
    auto* history = new Disclosure(QStringLiteral("Historique (%1)").arg(details.versions.size()), versions);
    history->setObjectName(QStringLiteral("ccam.sheet.history"));
    add(validity, history);
  }
  add(content, validity);

  // Tariffs: in the user's grid, then in every grid.
  {
    // Without a grid the card opens with a hint and a button to define the profile, and its phase
    // lines carry no price. The phases and the prices of every grid are listed either way.
    const bool grid = details.grid.has_value();
    QWidget* body = column(8);
    if (!grid) {
      add(body, new InlineNotice(messages().ccamProfileHint(), NoticeTone::info));
      auto* define = new AppTextButton(QStringLiteral("Définir le profil"));
      define->setObjectName(QStringLiteral("ccam.sheet.defineProfile"));
      connect(define, &QAbstractButton::clicked, this, [this] { editBillingProfile(this, profile_); });
      auto* row = new QHBoxLayout;
      row->addWidget(define);
      row->addStretch();
      static_cast<QVBoxLayout*>(body->layout())->addLayout(row);
    }
    // One pass over the phases fills two lists: a line in the card with the user's own price, and
    // a block here with the price in each grid, folded under the card's lines afterwards.
    QWidget* everyGrid = column(10);
    for (const auto& activity : details.activities) {
      for (const auto& phase : activity.phases) {
        QWidget* texts = column(2);
        add(texts, themedLabel(phaseTitle(activity, phase), TextToken::dense, false, texts));
        if (const QString ages = ageOf(phase); !ages.isEmpty())
          add(texts, themedLabel(ages, TextToken::caption, true, texts));
        QWidget* price = nullptr;
        // There are three outcomes: no grid leaves the price null and the right side blank, a grid
        // with a price shows the amount in bold, and a grid without one says the phase has no
        // tariff. A missing price is thus never shown as zero.
        if (grid) {
          if (phase.price) {
            auto* amount = new AmountText(formats.money(*phase.price));
            amount->setStrong(true);
            price = amount;
          } else {
            price = themedLabel(kNoTariff, TextToken::caption, true, nullptr);
          }
        }
        QWidget* line = valueLine(texts, price);
        line->setObjectName(QStringLiteral("ccam.sheet.tariff"));
        add(body, line);

        QWidget* rows = column(2);
        add(rows, themedLabel(phaseTitle(activity, phase), TextToken::labelDense, true, rows));
        for (const auto& tariff : phase.grid_tariffs) {
          // Testing grid first keeps details.grid from being read when it is empty; then no row is
          // marked as the user's.
          const bool mine = grid && tariff.grid.code == details.grid->code;
          QLabel* name = themedLabel(QString::fromStdString(tariff.grid.label), TextToken::dense, false, nullptr);
          name->setWordWrap(true);
          auto* amount = new AmountText(formats.money(tariff.amount));
          if (mine) {
            name->setFont(weighted(TextToken::dense, true));
            amount->setStrong(true);
          }
          QWidget* gridRow = valueLine(name, amount);
          gridRow->setObjectName(mine ? QStringLiteral("ccam.sheet.gridPrice.mine")
                                      : QStringLiteral("ccam.sheet.gridPrice"));
          // The line's own palette colours its background, and the margins, zero by default in
          // valueLine(), give that colour some room around the text.
          if (mine) {
            gridRow->setAutoFillBackground(true);
            QPalette colours = gridRow->palette();
            colours.setColor(QPalette::Window, rgba(pal().primarySoft));
            gridRow->setPalette(colours);
            gridRow->layout()->setContentsMargins(dp(6), dp(2), dp(6), dp(2));
          }
          add(rows, gridRow);
        }
        add(everyGrid, rows);
      }
    }
    auto* all = new Disclosure(messages().ccamAllGrids(), everyGrid, false, true);
    all->setObjectName(QStringLiteral("ccam.sheet.allGrids"));
    add(body, all);
    auto* card = new AppCard(body,
                             {messages().ccamTariffs(),
                              grid ? messages().billingGrid(QString::fromStdString(details.grid->label)) : QString()},
                             CardDensity::dense);
    card->setObjectName(QStringLiteral("ccam.sheet.tariffs"));
    add(content, card);
  }

  // Modifiers and their effect in the user's grid.
  const auto withModifiers = std::count_if(details.activities.begin(), details.activities.end(),
                                           [](const auto& a) { return !a.modifiers.empty(); });
  // No card at all when no activity has modifiers.
  if (withModifiers > 0) {
    QWidget* body = column(6);
    for (const auto& activity : details.activities) {
      if (activity.modifiers.empty()) continue;
      // The heading is needed only to tell activities apart. With two activities of which one has
      // modifiers, the count is 1 and the list stands without a heading.
      if (withModifiers >= 2)
        add(body, themedLabel(QStringLiteral("Activité ") + labels.activity(activity.code), TextToken::labelDense, true,
                              body));
      for (const auto& modifier : activity.modifiers) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(dp(8));
        QLabel* letter = themedLabel(QString::fromStdString(modifier.code), TextToken::code, false, line);
        letter->setAlignment(Qt::AlignCenter);
        letter->setFixedSize(dp(22), dp(22));
        // The colour is written with its alpha, since the plain name of a QColor drops it and a
        // translucent border would turn opaque.
        letter->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: %2px;")
                                  .arg(rgba(pal().borderStrong).name(QColor::HexArgb))
                                  .arg(dp(4)));
        row->addWidget(letter, 0, Qt::AlignTop);
        QLabel* name = themedLabel(QString::fromStdString(modifier.label), TextToken::dense, false, line);
        name->setWordWrap(true);
        row->addWidget(name, 1);
        // Effects are shown only when the user's grid is known. If the modifier has a coefficient
        // or an amount but yields an empty text, the line says it has no effect; if it has
        // neither, nothing is added, so missing data isn't presented as "no effect".
        if (details.grid) {
          QString effect = labels.modifierEffect(modifier.coefficient, modifier.amount, formats);
          if (effect.isEmpty() && (modifier.coefficient || modifier.amount)) effect = kNoEffect;
          if (!effect.isEmpty()) {
            QLabel* shown = themedLabel(effect, TextToken::numeric, false, line);
            shown->setObjectName(QStringLiteral("ccam.sheet.modifierEffect"));
            row->addWidget(shown, 0, Qt::AlignTop);
          }
        }
        line->setObjectName(QStringLiteral("ccam.sheet.modifier"));
        add(body, line);
      }
    }
    auto* card = new AppCard(body, {QStringLiteral("Modificateurs"), {}, nullptr}, CardDensity::dense);
    card->setObjectName(QStringLiteral("ccam.sheet.modifiers"));
    add(content, card);
  }

  // Complementary acts per activity, then the incompatible acts.
  const RelatedActs::Actions related{actions_.followAct, actions_.toggleAct, actions_.inSimulation};
  const auto withComplements = std::count_if(details.activities.begin(), details.activities.end(),
                                             [](const auto& a) { return !a.complements.empty(); });
  // Registers the card's toggles in toggles_ as well as adding the card; without that,
  // refreshToggles() would not reach them and they would miss later changes to the simulation.
  const auto addRelated = [&](const QString& title, const std::vector<api::ReferenceActSummary>& acts) {
    auto* card = new RelatedActs(title, acts, related);
    for (SimulationToggle* toggle : card->toggles()) toggles_.push_back(toggle);
    add(content, card);
  };
  for (const auto& activity : details.activities) {
    if (activity.complements.empty()) continue;
    // The activity is named in the title only when several activities have complements, since two
    // cards would otherwise bear the same title.
    addRelated(withComplements >= 2
                   ? kComplements + QStringLiteral(" · Activité ") + labels.activity(activity.code)
                   : kComplements,
               activity.complements);
  }
  // Incompatible acts belong to the act as a whole, so they make one card after those of the
  // activities.
  if (!details.incompatible_acts.empty()) addRelated(kIncompatible, details.incompatible_acts);
  // Takes up the spare height when the sheet is shorter than the view, so the sections stay
  // together at the top instead of spreading out.
  static_cast<QVBoxLayout*>(content->layout())->addStretch();
  return scroll;
}

}  // namespace client::procedure_log
