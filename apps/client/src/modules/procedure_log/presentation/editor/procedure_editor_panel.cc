/*
 * Builds the editor's optional header and a scrolling column of cards, all working on one
 * controller, then keeps the header, menu and tab order in step with it. A controller change runs
 * `refreshHeader`, which rebuilds the menu only when the entry's persisted state flips. A card
 * that reports new tab stops runs `relinkTabs`, which gathers the stops of all the cards again.
 * The header's widgets stay null when the host shows its own, so the methods that use them check
 * first. The controller is held by a `QPointer`, so calls made after its destruction do nothing or
 * answer at once.
 */
#include "modules/procedure_log/presentation/editor/procedure_editor_panel.h"

#include <QtGui/qpainter.h>
#include <QtGui/qshortcut.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>

#include <algorithm>

#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/editor/save_indicator.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/payments/payments_card.h"

namespace client::procedure_log {

namespace {

// One line of text, cut with an ellipsis when it does not fit.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // A zero minimum width lets the layout squeeze the label below its text's width; with QLabel's
  // own minimum a long name would hold the header wide and the ellipsis would not appear.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  // Replaces QLabel's painting altogether. Only the drawn text is cut: `text()` keeps the full
  // name, which `patientLine` returns.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // Measured against the current width at each paint, so the cut follows a resize without any
    // stored state.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter), shown);
  }
};

bool offered(const std::vector<EditorAction>& actions, EditorAction action) {
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// The last name upper-cased, then the first name; blank parts left out.
QString nameLine(const api::ProcedureInput& input) {
  // Trimming comes before the blank test, so a part made of spaces counts as missing. Last " abc "
  // with first "Def" gives "ABC Def"; two blank parts give an empty line, for which
  // `refreshHeader` hides the label.
  const QString last = QString::fromStdString(input.patient_last_name).trimmed();
  const QString first = QString::fromStdString(input.patient_first_name).trimmed();
  QStringList parts;
  if (!last.isEmpty()) parts << last.toUpper();
  if (!first.isEmpty()) parts << first;
  return parts.join(QLatin1Char(' '));
}

}  // namespace

ProcedureEditorPanel::ProcedureEditorPanel(ProcedureEditorController& controller, EditorPanelOptions options,
                                           QWidget* parent)
    : QWidget(parent), controller_(&controller), options_(std::move(options)) {
  setObjectName(QStringLiteral("editor.panel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Built before the final `refreshHeader`, which fills it. Without a header, `header_`, `name_`,
  // `indicator_`, `menu_` and `menuButton_` all stay null.
  if (options_.header) column->addWidget(buildHeader());

  scroll_ = new QScrollArea(this);
  // The content widget follows the viewport's width, so the cards reflow instead of keeping their
  // size hint.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* cards = new QVBoxLayout(content);
  cards->setContentsMargins(dp(16), dp(16), dp(16), dp(24));
  cards->setSpacing(dp(16));
  const auto wanted = [this](EditorSection s) {
    return std::find(options_.sections.begin(), options_.sections.end(), s) != options_.sections.end();
  };
  // The order comes from this list; `options_.sections` only filters it. Sections given as
  // {billing, patient} still show patient first, and a section listed twice gets one card.
  for (const EditorSection section : {EditorSection::patient, EditorSection::clinical, EditorSection::adverseEvent,
                                      EditorSection::billing, EditorSection::payments, EditorSection::followUp}) {
    if (!wanted(section)) continue;
    EditorCard* card = nullptr;
    switch (section) {
      case EditorSection::patient: card = new PatientCard(controller, options_.autofocus, content); break;
      case EditorSection::clinical: card = new ClinicalCard(controller, content); break;
      case EditorSection::adverseEvent: card = new AdverseEventCard(controller, content); break;
      case EditorSection::billing: card = new BillingCard(controller, content); break;
      case EditorSection::payments: card = new PaymentsCard(controller, content); break;
      case EditorSection::followUp: card = new FollowUpCard(controller, content); break;
    }
    cards->addWidget(card);
    cards_.emplace_back(section, card);
    // A card may replace its controls after construction; the whole panel is then relinked,
    // because one card's stops can fall between those of another.
    connect(card, &EditorCard::tabStopsChanged, this, &ProcedureEditorPanel::relinkTabs);
  }
  cards->addStretch(1);
  scroll_->setWidget(content);
  column->addWidget(scroll_, 1);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape closes only when the focus is on the panel or one of its descendants, so it does not
  // take the key from the rest of the window.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &ProcedureEditorPanel::closeRequested);

  if (options_.session != nullptr) {
    // The callback holds a guarded copy of the pointer and not the panel, so it can still run once
    // either of them has been destroyed.
    QPointer<ProcedureEditorController> c = controller_;
    flushRegistration_ = options_.session->addFlush([c](std::function<void()> done) {
      // `done` must be called on this path too, or whoever runs the flushes would wait for an
      // answer that never comes.
      if (!c) return done();
      // The outcome is dropped: `done` only says that the flush has ended, even when the save
      // failed.
      c->flush([done = std::move(done)](FlushOutcome) { done(); });
    });
  }
  connect(&controller, &ProcedureEditorController::changed, this, &ProcedureEditorPanel::refreshHeader);
  // The control that takes the focus, by Tab, Enter or a rebuilt card, is scrolled into view.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // The signal reports focus changes across the whole application; only controls inside the
    // scrolled content count, so focusing the header's buttons does not move the cards.
    if (now != nullptr && scroll_->widget() != nullptr && scroll_->widget()->isAncestorOf(now))
      scroll_->ensureWidgetVisible(now, dp(16), dp(24));
  });
  // First fill of the header, as `changed` has not yet been received; `relinkTabs` likewise needs
  // all the cards in `cards_`.
  refreshHeader();
  relinkTabs();
}

bool ProcedureEditorPanel::focusNextPrevChild(bool next) {
  QWidget* current = QApplication::focusWidget();
  // With the focus outside the panel there is no place in it to start from, so Qt's usual handling
  // applies.
  if (current == nullptr || !isAncestorOf(current)) return QWidget::focusNextPrevChild(next);
  // The window's focus chain, walked round from the current control, keeping to this panel.
  QWidget* candidate = current;
  for (;;) {
    candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    // Back at the start without finding another control: returning true tells Qt the key was
    // handled, so the focus stays put instead of leaving the panel.
    if (candidate == nullptr || candidate == current) return true;
    if (!isAncestorOf(candidate) || !candidate->isVisible() || !candidate->isEnabled()) continue;
    // A widget with a focus proxy would pass the focus on to another one, so it is not a stop
    // itself. The mask is compared with the whole of `Qt::TabFocus`, which leaves out widgets that
    // take the focus by click only.
    if (candidate->focusProxy() != nullptr || (candidate->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
    candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
}

ProcedureEditorPanel::~ProcedureEditorPanel() = default;

QWidget* ProcedureEditorPanel::buildHeader() {
  auto* subtitle = new QWidget;
  auto* line = new QHBoxLayout(subtitle);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(dp(10));
  name_ = new ElidedLabel(subtitle);
  name_->setObjectName(QStringLiteral("editor.patientName"));
  name_->setTextFormat(Qt::PlainText);
  name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  line->addWidget(name_, 0);
  indicator_ = new SaveIndicator(*controller_, subtitle);
  indicator_->setObjectName(QStringLiteral("editor.saveIndicator"));
  line->addWidget(indicator_, 0);
  line->addStretch(1);
  const auto restyle = [this] { styleLabel(name_, TextToken::caption, pal().textSecondary); };
  restyle();
  // The subtitle is the connection's context, so restyling ends when the subtitle, the parent of
  // `name_`, is destroyed. The colour is read again from the palette at each call.
  connect(&Theme::instance(), &Theme::changed, subtitle, restyle);

  QWidget* menuHolder = nullptr;
  // Without actions neither the button nor the menu exists, and `rebuildMenu` returns at its first
  // line.
  if (!options_.actions.empty()) {
    menuButton_ = new AppIconButton(AppIcon::more, QStringLiteral("Plus d’actions"));
    menuButton_->setObjectName(QStringLiteral("editor.more"));
    menu_ = new AppMenu(this);
    connect(menuButton_, &QAbstractButton::clicked, this, [this] { menu_->toggle(menuButton_); });
    menuHolder = menuButton_;
  }
  header_ = new PanelHeader(QStringLiteral("Nouvelle intervention"), AppIcon::none, std::nullopt, subtitle,
                            menuHolder, this);
  header_->setObjectName(QStringLiteral("editor.header"));
  header_->setClosable(true, QStringLiteral("Fermer"));
  connect(header_, &PanelHeader::closeRequested, this, &ProcedureEditorPanel::closeRequested);
  rebuildMenu();
  return header_;
}

void ProcedureEditorPanel::rebuildMenu() {
  if (menu_ == nullptr || !controller_) return;
  // Remembered so that `refreshHeader` can tell when the menu no longer matches the entry.
  menuPersisted_ = controller_->isPersisted();
  menu_->clear();
  const auto item = [this](const QString& label, AppIcon icon, EditorAction action, bool danger) {
    QAction* a = menu_->addItem(label, icon, danger);
    connect(a, &QAction::triggered, this, [this, action] { emit actionRequested(action); });
  };
  // Counts the items added so far, for the separator and the button's visibility. With only
  // `delete_` offered, an unsaved entry gives 0 and hides the button; once persisted, the count is
  // 1, with no rule above the item.
  int count = 0;
  if (offered(options_.actions, EditorAction::duplicate)) {
    item(QStringLiteral("Dupliquer"), AppIcon::copy, EditorAction::duplicate, false);
    ++count;
  }
  if (offered(options_.actions, EditorAction::saveAsTemplate)) {
    item(QStringLiteral("Enregistrer comme modèle"), AppIcon::none, EditorAction::saveAsTemplate, false);
    ++count;
  }
  if (offered(options_.actions, EditorAction::delete_) && menuPersisted_) {
    if (count > 0) menu_->addRule();
    item(QStringLiteral("Supprimer l’intervention"), AppIcon::none, EditorAction::delete_, true);
    ++count;
  }
  menuButton_->setVisible(count > 0);
}

void ProcedureEditorPanel::refreshHeader() {
  if (!controller_ || header_ == nullptr) return;
  const api::ProcedureInput& input = controller_->input();
  QString title = QStringLiteral("Nouvelle intervention");
  if (controller_->isPersisted())
    title = AppLocalizations::fr().editorTitle(shownDate(AppFormats::of(), input.surgery_date));
  header_->setTitle(title);
  const QString name = nameLine(input);
  // Text, tooltip and visibility change together, and only when the name does, so edits to other
  // fields leave the label alone.
  if (name_->text() != name) {
    name_->setText(name);
    name_->setToolTip(name);
    name_->setVisible(!name.isEmpty());
  }
  // Rebuilding clears the menu, so it is kept for the moment the entry becomes persisted, when the
  // delete item can appear, or stops being so.
  if (menuPersisted_ != controller_->isPersisted()) rebuildMenu();
}

QString ProcedureEditorPanel::title() const { return header_ != nullptr ? header_->title() : QString(); }
QString ProcedureEditorPanel::patientLine() const { return name_ != nullptr ? name_->text() : QString(); }

EditorCard* ProcedureEditorPanel::card(EditorSection section) const {
  for (const auto& [s, card] : cards_)
    if (s == section) return card;
  return nullptr;
}

void ProcedureEditorPanel::relinkTabs() {
  TabStops stops;
  for (const auto& [section, card] : cards_) {
    TabStops own = card->tabStops();
    stops.insert(stops.end(), own.begin(), own.end());
  }
  // Stops are ordered by their key across cards; the stable sort keeps card order between equal
  // keys. If the first card gives 1 and 5 and the second 3 and 5, the order is 1, 3, the first
  // card's 5, then the second's.
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // `chain_` leaves out null widgets and holds plain pointers, renewed only here. It is filled
  // before `stops` is moved away below.
  chain_.clear();
  for (const auto& [stop, widget] : stops)
    if (widget != nullptr) chain_.push_back(widget);
  linkTabStops(std::move(stops));
}

std::vector<QWidget*> ProcedureEditorPanel::tabChain() const { return chain_; }

void ProcedureEditorPanel::flush(std::function<void(FlushOutcome)> done) {
  if (!controller_) {
    // With the controller gone there is nothing left to save, so the caller gets its answer at
    // once, before `flush` returns.
    if (done) done(FlushOutcome::nothingPending);
    return;
  }
  controller_->flush(std::move(done));
}

void ProcedureEditorPanel::dispose() {
  // Assigning an empty registration gives up the one taken in the constructor, so a lock no longer
  // flushes through this panel.
  flushRegistration_ = {};
  // Only the links from the controller to the panel, then to each card, are cut; the widgets
  // remain until the panel is destroyed.
  if (controller_) disconnect(controller_, nullptr, this, nullptr);
  for (const auto& [section, card] : cards_)
    if (card->controller() != nullptr) disconnect(card->controller(), nullptr, card, nullptr);
}

}  // namespace client::procedure_log
