/*
 * Builds the payment collection page and keeps it in step with one CollectionController, which
 * holds the state shown here. Typing, arrow keys, clicks, edits and payments are passed to the
 * controller; its `changed` signal comes back through CollectionView::rebuild, which goes over the
 * header, the session chip, the content area and the side panel in turn. Since that runs on each
 * change, most parts remember what they last showed and leave their widgets alone when it is the
 * same. The side panel belongs to one entry: it is refreshed while that entry stays open and
 * replaced when another one opens. Answers that may arrive late hold the view through a QPointer.
 */
#include "modules/procedure_log/presentation/collection/collection_page.h"

#include <QtCore/qtimer.h>
#include <QtGui/qevent.h>
#include <QtGui/qkeysequence.h>
#include <QtGui/qshortcut.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qstackedwidget.h>

#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/collection/collection_list.h"
#include "modules/procedure_log/presentation/common/highlight_list_view.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/common/patient_name.h"
#include "modules/procedure_log/presentation/payments/payment_components.h"
#include "router/scoped.h"

namespace client::procedure_log {

namespace {

constexpr double kPanelWidth = 440;
constexpr double kPanelBesideFrom = 880;
// Compared with the logical width, not the pixel width. The view's margins and the side panel
// layout share this threshold, so both turn compact together.
constexpr double kCompactBelow = 700;
constexpr int kCodeWidth = 24;  // an association code, 1 to 5

QString nameOf(const std::string& last, const std::string& first) {
  return patientName(QString::fromStdString(last), QString::fromStdString(first));
}

const AppLocalizations& fr() { return AppLocalizations::fr(); }

}  // namespace

// ---------------------------------------------------------------- acts

CollectionActs::CollectionActs(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("collection.acts"));
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(0, 0, 0, dp(12));
  rows_->setSpacing(0);
  hide();
}

// Rebuilds the lines from nothing when something shown has changed. An error wins over acts: when
// both are given, only the warning appears. Without an error, absent acts and an empty list both
// hide the widget.
void CollectionActs::setActs(const std::optional<std::vector<api::PricedAct>>& acts,
                             const std::optional<api::CallError>& error, std::int64_t overFeeCents) {
  // The error is compared by its message text, so two errors that read alike count as the same and
  // cause no rebuild.
  const std::optional<std::string> errorKey =
      error ? std::optional(errorMessage(*error, fr()).toStdString()) : std::nullopt;
  // CollectionPanel::refresh calls this on each controller change, so unchanged input must stop
  // here or the lines would be rebuilt each time. The over-fee counts too, since it has a line of
  // its own.
  if (acts == shownActs_ && errorKey == shownError_ && overFeeCents == shownOverFee_) return;
  shownActs_ = acts;
  shownError_ = errorKey;
  shownOverFee_ = overFeeCents;
  // takeAt hands over the layout item, which does not own its widget, so both have to be deleted.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (error) {
    auto* notice = new InlineNotice(errorMessage(*error, fr()), NoticeTone::warning, this);
    rows_->addWidget(notice);
    setVisible(true);
    return;
  }
  if (!acts || acts->empty()) {
    setVisible(false);
    return;
  }
  static const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const AppFormats formats = AppFormats::of();
  auto* lines = new QWidget;
  auto* column = new QVBoxLayout(lines);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Lines without a code keep their titles under the others'.
  const auto codeSpace = [] {
    auto* space = new QWidget;
    space->setFixedSize(dp(kCodeWidth), 1);
    return space;
  };
  const auto amountOf = [](std::optional<QString> text, const QString& tooltip) {
    auto* amount = new AmountText(std::move(text));
    if (!tooltip.isEmpty()) amount->setToolTip(tooltip);
    return amount;
  };
  for (const api::PricedAct& act : *acts) {
    ListRowContent content;
    content.title = QString::fromStdString(act.code);
    // The association's underlying value starts at 0 while the printed code starts at 1: value 0
    // shows as 1 and value 4 as 5. An act without one gets a blank of the same width.
    if (act.association)
      content.code = QString::number(static_cast<int>(*act.association) + 1);
    else
      content.leading = codeSpace();
    content.codeWidth = kCodeWidth;
    if (act.side || !act.modifiers.empty()) {
      auto* badges = new QWidget;
      auto* row = new QHBoxLayout(badges);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(dp(4));
      if (act.side) row->addWidget(new AppBadge(labels.limbSide(*act.side), BadgeTone::neutral));
      for (const api::AppliedModifier& modifier : act.modifiers) {
        auto* badge = new AppBadge(QString::fromStdString(modifier.code), BadgeTone::info);
        badge->setToolTip(plainToolTip(QString::fromStdString(modifier.label)));
        row->addWidget(badge);
      }
      row->addStretch(1);
      content.footer = badges;
    }
    // The test is on presence, not on value: an act priced at 0 cents still shows a formatted
    // amount, and only a missing price gets the tooltip.
    content.trailing = act.amount_cents ? amountOf(formats.money(*act.amount_cents), {})
                                        : amountOf(QString(), QStringLiteral("Tarif non calculé"));
    auto* line = new ListRow(content);
    line->setObjectName(QStringLiteral("collection.act"));
    line->setDense(true);
    line->setRowTappable(false);
    line->setRowFocusable(false);
    column->addWidget(line);
  }
  // The over-fee line closes the list whenever there are acts, even when the over-fee is 0. Its
  // blank leading space keeps its title under the acts' titles.
  ListRowContent overFee;
  overFee.title = QStringLiteral("Dépassements");
  overFee.leading = codeSpace();
  overFee.trailing = amountOf(formats.money(overFeeCents), {});
  auto* overFeeLine = new ListRow(overFee);
  overFeeLine->setDense(true);
  overFeeLine->setRowTappable(false);
  overFeeLine->setRowFocusable(false);
  column->addWidget(overFeeLine);
  auto* field = new LabeledField(QStringLiteral("Actes CCAM"), lines, true, {}, this);
  // A dense field keeps its control at its own width; these lines span the panel so that their
  // amounts stand at its right edge, under the figures above.
  field->layout()->setAlignment(lines, Qt::Alignment());
  rows_->addWidget(field);
  setVisible(true);
}

// ---------------------------------------------------------------- panel

CollectionPanel::CollectionPanel(CollectionController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  // A row must be selected when the panel is built, since it is read at once. The name and date in
  // the header are set here and not by refresh(), which fits a panel that serves a single
  // procedure id.
  setObjectName(QStringLiteral("collection.panel"));
  const api::CollectionRow& row = *controller.selectedRow();
  procedureId_ = row.procedure_id;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  QLabel* subtitle = plainLabel(fr().editorTitle(shownDate(AppFormats::of(), row.surgery_date)), nullptr);
  styleLabel(subtitle, TextToken::caption, pal().textMuted);
  // styleLabel is given a colour read from the palette at that moment, so it has to run again when
  // the theme changes. Using the label as context ends the connection with it.
  connect(&Theme::instance(), &Theme::changed, subtitle,
          [subtitle] { styleLabel(subtitle, TextToken::caption, pal().textMuted); });
  header_ = new PanelHeader(nameOf(row.patient_last_name, row.patient_first_name), AppIcon::none,
                            std::nullopt, subtitle);
  header_->setClosable(true, QStringLiteral("Fermer"));
  connect(header_, &PanelHeader::closeRequested, this, &CollectionPanel::closeRequested);
  outer->addWidget(header_);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(body);
  const int margin = dp(16);
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(0);
  summary_ = new PaymentSummaryPanel(body);
  column->addWidget(summary_);
  column->addSpacing(dp(16));
  acts_ = new CollectionActs(body);
  column->addWidget(acts_);
  full_ = new InlineNotice(QStringLiteral("Cette intervention a atteint le maximum de 50 paiements."),
                           NoticeTone::warning, body);
  full_->setObjectName(QStringLiteral("collection.full"));
  column->addWidget(full_);
  chips_ = new PaymentSuggestionChips(body);
  // A picked suggestion goes to the controller only; the form receives it through refresh(), when
  // the controller's draft comes back.
  connect(chips_, &PaymentSuggestionChips::selected, this,
          [this](const api::PaymentSuggestion& suggestion) { controller_.pick(suggestion); });
  column->addWidget(chips_);
  // The form is created only here, so composer_ stays null in a panel built without a draft, which
  // is why refresh() tests it.
  if (const auto& draft = controller.draft()) {
    column->addSpacing(dp(12));
    // Edits go straight to the controller, while submitting and cancelling are raised as signals,
    // because the view also has to show messages and move the focus.
    composer_ =
        new PaymentComposer(*draft, controller.amountRevision(),
                            {[this](const PaymentComposer::Update& update) { controller_.edit(update); },
                             [this] { emit submitRequested(); }, [this] { emit closeRequested(); }},
                            body);
    column->addWidget(composer_);
  }
  column->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape closes the panel only while the focus is inside it; from the search field this shortcut
  // does not fire.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &CollectionPanel::closeRequested);
  refresh();
}

// Brings the widgets up to date in place, so the form is not recreated while the user is typing in
// it. Without a selected row the panel keeps what it last showed.
void CollectionPanel::refresh() {
  const api::CollectionRow* row = controller_.selectedRow();
  if (row == nullptr) return;
  const api::PaymentSummary& summary = row->payment_summary;
  summary_->setSummary(summary);
  acts_->setActs(controller_.acts(), controller_.actsError(), summary.over_fee_cents);
  const auto& draft = controller_.draft();
  // Having no draft is what marks the entry as full: the notice takes the place of the
  // suggestions, which need a draft to be shown.
  full_->setVisible(!draft);
  const bool withChips = draft && !summary.suggestions.empty();
  // Chips are replaced only when the suggestions differ, so an edit in the form leaves them as
  // they are.
  if (withChips && chips_->suggestions() != summary.suggestions) chips_->setSuggestions(summary.suggestions);
  chips_->setVisible(withChips);
  if (composer_ != nullptr && draft) composer_->setDraft(*draft, controller_.amountRevision());
  if (composer_ != nullptr) composer_->submitButton()->setBusy(controller_.submitting());
}

// ---------------------------------------------------------------- view

CollectionView::CollectionView(CollectionController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("collection.view"));
  auto* main = new QWidget;
  column_ = new QVBoxLayout(main);
  column_->setSpacing(dp(12));

  search_ = new SearchField(QStringLiteral("Montant reçu ou nom du patient"));
  search_->setObjectName(QStringLiteral("collection.search"));
  search_->setCapitalization(Capitalization::none);
  // The filter sees the field's key presses before the field does; eventFilter uses it to turn Up
  // and Down into highlight moves.
  search_->installEventFilter(this);
  // textChanged also fires when code changes the text, so anything that must alter the field
  // without starting a search has to block its signals, as submit() does.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    search_->setClearable(!text.isEmpty(), QStringLiteral("Effacer"));
    controller_.setText(text);
  });
  connect(search_, &SearchField::clearRequested, this, &CollectionView::clearSearch);
  connect(search_, &SearchField::submitted, this, [this] { controller_.openHighlighted(); });
  column_->addWidget(search_);

  chipRow_ = new QWidget;
  auto* chipLayout = new QHBoxLayout(chipRow_);
  chipLayout->setContentsMargins(0, 0, 0, 0);
  chipLayout->addStretch(1);
  chipRow_->hide();
  column_->addWidget(chipRow_);

  notice_ = new InlineNotice({}, NoticeTone::warning);
  notice_->setObjectName(QStringLiteral("collection.noMatch"));
  notice_->hide();
  column_->addWidget(notice_);

  content_ = new QStackedWidget;
  spinner_ = new ProgressSpinner(32);
  auto* spinnerBox = new QWidget;
  auto* spinnerLayout = new QVBoxLayout(spinnerBox);
  spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  // The spinner must stay the first page, because showContent() selects it by index 0. The list
  // and the empty states are added after it.
  content_->addWidget(spinnerBox);
  list_ = new HighlightListView;
  list_->setObjectName(QStringLiteral("collection.list"));
  // The search field keeps the keys: arrows move the highlight, Enter opens it.
  list_->setFocusPolicy(Qt::NoFocus);
  model_ = new CollectionListModel(list_);
  delegate_ = new CollectionTileDelegate(list_);
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  content_->addWidget(list_);
  column_->addWidget(content_, 1);
  // Headings are items of the same model, so a click on one has to be filtered out; only tiles
  // carry a procedure to open.
  connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    const CollectionItem& item = model_->item(index.row());
    if (item.heading.isEmpty()) controller_.open(item.procedureId);
  });

  split_ = new SidePanelLayout(main, this);
  split_->setWidths(kPanelWidth, kPanelBesideFrom, kCompactBelow);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(split_);

  // On macOS Qt reports the Command key as Control and the Control key as Meta, so registering
  // both covers either key there.
  for (auto modifier : {Qt::ControlModifier, Qt::MetaModifier}) {
    auto* find = new QShortcut(QKeySequence(modifier | Qt::Key_F), this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] { search_->setFocus(Qt::ShortcutFocusReason); });
  }
  connect(&controller_, &Listenable::changed, this, &CollectionView::rebuild);
  // The measures depend on the fonts, so they are dropped before the new layout; in the other
  // order the rows would be laid out with the old heights.
  connect(&Theme::instance(), &Theme::changed, list_, [this] {
    delegate_->forgetMeasures();
    list_->doItemsLayout();
  });
  // Comes last because it touches the widgets created above.
  rebuild();
  // The view is not on screen yet during construction, so the focus is requested once control is
  // back in the event loop. The field as context drops the call if it is destroyed first.
  QTimer::singleShot(0, search_, [this] { search_->setFocus(Qt::OtherFocusReason); });
}

bool CollectionView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
      // Down moves by 1 and Up by -1. Returning true consumes the key, so the field does not
      // handle it as well.
      controller_.moveHighlight(key->key() == Qt::Key_Down ? 1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CollectionView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rebuilds only when the width crosses the threshold: going from 720 to 690 does, going on from
  // 690 to 650 does not.
  if ((logicalWidth(width()) < kCompactBelow) != compact_) rebuild();
}

void CollectionView::rebuild() {
  compact_ = logicalWidth(width()) < kCompactBelow;
  const int side = dp(compact_ ? 16 : 24);
  // The bottom margin is 0 so that the list runs down to the edge of the page.
  column_->setContentsMargins(side, dp(compact_ ? 16 : 24), side, 0);
  rebuildHeader();
  rebuildChip();
  showContent();
  showPanel();
}

void CollectionView::rebuildHeader() {
  const auto& listing = controller_.listing();
  QString subtitle;
  if (listing) {
    subtitle = fr().collectionAwaiting(listing->awaiting_count);
    // The total is added only above zero, and before any listing has arrived the subtitle stays
    // empty.
    if (listing->outstanding_cents > 0)
      subtitle += QStringLiteral("  ·  ") +
                  fr().collectionOutstanding(AppFormats::of().money(listing->outstanding_cents));
  }
  header_.show(column_, subtitle, compact_);
}

void CollectionView::rebuildChip() {
  const std::vector<RecordedPayment> recorded = controller_.recorded();
  chipRow_->setVisible(!recorded.empty());
  if (recorded.empty()) return;
  const QString label =
      fr().collectionSessionChip(recorded.size(), AppFormats::of().money(controller_.recordedCents()));
  // The label holds both the count and the total, so the chip is replaced only when one of them
  // changes. When nothing is recorded the chip is merely hidden with its row, and it is used again
  // if the same label returns.
  if (chip_ != nullptr && label == chipLabel_) return;
  chipLabel_ = label;
  delete chip_;
  ChipContent content;
  content.label = label;
  content.icon = AppIcon::check;
  chip_ = new AppChip(content, chipRow_);
  chip_->setObjectName(QStringLiteral("collection.session"));
  connect(chip_, &QAbstractButton::clicked, this, &CollectionView::openSession);
  // Index 0 puts the chip before the stretch added in the constructor, which keeps it at the left.
  static_cast<QHBoxLayout*>(chipRow_->layout())->insertWidget(0, chip_);
}

// Chooses one page of the stack, in this order: spinner while loading, then an error or empty
// state, then the list. The order matters, since a first load has no listing yet and would
// otherwise read as an error.
void CollectionView::showContent() {
  const auto& listing = controller_.listing();
  const std::optional<QString> noMatch = listing ? collectionNoMatchNotice(*listing) : std::nullopt;
  if (noMatch) notice_->setMessage(*noMatch);
  // The notice is meant to stand above rows. With no rows at all, the empty state below already
  // says that nothing matches.
  notice_->setVisible(noMatch.has_value() && !listing->rows.empty());
  if (controller_.loading()) {
    content_->setCurrentIndex(0);
    return;
  }
  // An empty title means that the list is to be shown, so each case below has to set one.
  QString emptyTitle;
  QString emptyBody;
  AppIcon emptyIcon = AppIcon::none;
  if (!listing) {
    emptyIcon = AppIcon::warning;
    emptyTitle = controller_.error() ? errorMessage(*controller_.error(), fr()) : fr().errorGeneric();
  } else if (listing->awaiting_count == 0) {
    emptyIcon = AppIcon::check;
    emptyTitle = QStringLiteral("Tout est encaissé");
    emptyBody = QStringLiteral("Aucune intervention n’attend de paiement.");
  } else if (listing->rows.empty()) {
    emptyIcon = AppIcon::search;
    emptyTitle = QStringLiteral("Aucune intervention en attente ne correspond à votre recherche.");
  }
  if (!emptyTitle.isEmpty()) {
    // Title and text together identify the empty state, so its widget is kept while repeated
    // changes lead to the same message.
    const QString key = emptyTitle + QLatin1Char('\n') + emptyBody;
    if (empty_ == nullptr || key != emptyKey_) {
      if (empty_ != nullptr) {
        content_->removeWidget(empty_);
        empty_->deleteLater();
      }
      empty_ = new EmptyState(emptyIcon, emptyTitle, emptyBody);
      empty_->setObjectName(QStringLiteral("collection.empty"));
      content_->addWidget(empty_);
      emptyKey_ = key;
    }
    content_->setCurrentWidget(empty_);
    return;
  }
  // The model is reset only for a new listing number; otherwise just the highlight moves and the
  // rows stay. A listing that arrives while another page shows is not recorded here, so it is
  // still picked up when the list comes back.
  if (controller_.listingNumber() != shownListing_) {
    shownListing_ = controller_.listingNumber();
    delegate_->forgetMeasures();
    model_->setListing(listing, controller_.highlightedId());
  } else {
    model_->setHighlighted(controller_.highlightedId());
  }
  content_->setCurrentWidget(list_);
  // Asked only when the highlighted entry changes, so other updates do not pull the list away from
  // where the user scrolled.
  if (controller_.highlightedId() != shownHighlight_) {
    shownHighlight_ = controller_.highlightedId();
    list_->showHighlightSoon();
  }
}

void CollectionView::showPanel() {
  const std::optional<std::string>& open = controller_.openId();
  if (!open) {
    if (panel_) {
      panel_->hide();  // it goes later
      split_->setPanel(nullptr);
    }
    panel_ = nullptr;
    return;
  }
  // The same entry keeps its panel, and with it the focus and the form. A different id falls
  // through to a new panel.
  if (panel_ && panel_->procedureId() == *open) return panel_->refresh();
  auto* panel = new CollectionPanel(controller_);
  connect(panel, &CollectionPanel::closeRequested, this, &CollectionView::close);
  connect(panel, &CollectionPanel::submitRequested, this, &CollectionView::submit);
  // The old panel is hidden before the swap, so that it does not linger on screen beside the new
  // one.
  if (panel_) panel_->hide();
  split_->setPanel(panel);
  panel_ = panel;
}

void CollectionView::submit() {
  controller_.submit(
      [self = QPointer<CollectionView>(this)](api::CallResult<std::optional<RecordedPayment>> result) {
        // The answer may come after the page has been left, in which case nothing is done.
        if (!self) return;
        if (!result) return AppSnackBar::show(self, errorMessage(result.error(), fr()));
        // Three outcomes: an error shows its message, a success without a payment ends silently,
        // and a recorded payment goes on to reset the search and offer to undo it.
        if (!*result) return;
        const RecordedPayment payment = **result;
        {
          // Empties the field without passing the text to the controller. The blocked handler
          // would also have removed the clear button, hence the explicit setClearable(false).
          const QSignalBlocker quiet(self->search_);
          self->search_->clear();
          self->search_->setClearable(false);
        }
        self->search_->setFocus(Qt::OtherFocusReason);
        // The payment is copied into the undo action, which may be pressed much later; the view is
        // therefore checked once more there.
        AppSnackBar::show(self,
                          fr().collectionPaymentAdded(AppFormats::of().money(payment.amountCents),
                                                      nameOf(payment.lastName, payment.firstName)),
                          QStringLiteral("Annuler"), [self, payment] {
                            if (self) self->undo(payment);
                          });
      });
}

// Serves both the snack bar's action and the session dialog, and reports either outcome in a snack
// bar.
void CollectionView::undo(const RecordedPayment& payment) {
  controller_.undo(payment, [self = QPointer<CollectionView>(this)](std::optional<api::CallError> error) {
    if (!self) return;
    AppSnackBar::show(self, error ? errorMessage(*error, fr()) : QStringLiteral("Paiement annulé"));
  });
}

void CollectionView::close() {
  controller_.cancel();
  // Gives the focus back to the search, where typing, the arrows and Enter drive the list again.
  search_->setFocus(Qt::OtherFocusReason);
}

void CollectionView::clearSearch() {
  search_->clear();
  // Clearing a field that is already empty emits no textChanged, so the controller is told
  // directly as well.
  controller_.setText(QString());
  search_->setFocus(Qt::OtherFocusReason);
}

void CollectionView::openSession() {
  // One dialog at a time. It deletes itself on closing, which resets the QPointer and lets the
  // next click open a new one.
  if (dialog_) return;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* lines = new QWidget(content);
  auto* lineColumn = new QVBoxLayout(lines);
  lineColumn->setContentsMargins(0, 0, 0, 0);
  lineColumn->setSpacing(dp(2));
  column->addWidget(lines);
  column->addSpacing(dp(12));
  QLabel* note = plainLabel(QStringLiteral("Cette liste disparaît quand vous quittez la page."), content);
  note->setWordWrap(true);
  styleLabel(note, TextToken::caption, pal().textMuted);
  column->addWidget(note);
  auto* dialog = new AppDialog(this, QStringLiteral("Paiements saisis"), content,
                               new DialogActions(QStringLiteral("Fermer")), 440);
  dialog->setObjectName(QStringLiteral("collection.sessionDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  // Runs once before the dialog is shown and again on each controller change, so that undone
  // payments leave the open dialog.
  const auto fill = [this, dialog, lines, lineColumn] {
    const std::vector<RecordedPayment> recorded = controller_.recorded();
    if (recorded.empty()) {
      // Closes itself once, after the frame.
      if (!dialog->property("closing").toBool()) {
        // The mark keeps further changes that arrive before the timer fires from queuing a second
        // reject. This happens, for example, when the last payment listed is undone.
        dialog->setProperty("closing", true);
        QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
      }
      return;
    }
    QString key;
    // The joined ids tell whether the lines are out of date: after undoing p2, "p1,p2," becomes
    // "p1," and they are rebuilt. Other changes leave the rows and their buttons in place.
    for (const RecordedPayment& p : recorded) key += QString::fromStdString(p.paymentId) + QLatin1Char(',');
    if (lines->property("key").toString() == key) return;
    lines->setProperty("key", key);
    while (QLayoutItem* item = lineColumn->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    // Goes through the payments backwards, so the last one in the controller's list stands at the
    // top.
    for (auto at = recorded.rbegin(); at != recorded.rend(); ++at) {
      // Copied because the button's handler outlives the local list.
      const RecordedPayment payment = *at;
      auto* undo = new AppTextButton(QStringLiteral("Annuler ce paiement"));
      undo->setObjectName(QStringLiteral("collection.session.undo"));
      connect(undo, &QAbstractButton::clicked, this, [this, payment] { this->undo(payment); });
      auto* trailing = new QWidget;
      auto* row = new QHBoxLayout(trailing);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(dp(12));
      row->addWidget(new AmountText(AppFormats::of().money(payment.amountCents)));
      row->addWidget(undo);
      ListRowContent line;
      line.title = nameOf(payment.lastName, payment.firstName);
      line.trailing = trailing;
      auto* item = new ListRow(line, lines);
      item->setDense(true);
      item->setRowTappable(false);
      item->setRowFocusable(false);
      lineColumn->addWidget(item);
    }
  };
  fill();
  // The dialog as context ends the connection when it is destroyed, so fill does not run on
  // deleted widgets.
  connect(&controller_, &Listenable::changed, dialog, fill);
  dialog->present();
}

// ---------------------------------------------------------------- page

CollectionPage::CollectionPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("procedures.collection"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The controller is found through the parent and held by reference, not owned, so it has to
  // outlive the view.
  view_ = new CollectionView(read<CollectionController>(parent), this);
  layout->addWidget(view_);
}

}  // namespace client::procedure_log
