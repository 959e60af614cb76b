/*
 * Runs the payments section of the procedure editor: totals, list of payments, form, suggestions
 * and the switch that marks the whole as paid. The controller keeps the stored payments; the card
 * keeps only the draft being edited and rebuilds its view from both in refresh. One form exists at
 * a time, in place of the edited payment's line or below the list for a new one. Opening or
 * closing it marks the list stale and refreshes, which puts the form in its place. Submitting
 * closes the form first, then passes the payment to the controller.
 */
#include "modules/procedure_log/presentation/payments/payments_card.h"

#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <algorithm>

#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/layout.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/payments/payment_status_badge.h"

namespace client::procedure_log {

namespace {

QDate localToday() { return QDate::currentDate(); }

// Asks about visibility relative to the parent, so a card that is itself hidden does not make its
// parts look hidden, and a state already right is not set again.
void setShown(QWidget* widget, bool shown) {
  if (widget->isVisibleTo(widget->parentWidget()) != shown) widget->setVisible(shown);
}

}  // namespace

// `today` supplies the date of a new payment; an empty function falls back to the local date.
PaymentsCard::PaymentsCard(ProcedureEditorController& controller, QWidget* parent,
                           std::function<QDate()> today)
    : EditorCard(controller, QStringLiteral("Paiements"), parent,
                 new PaymentStatusBadge(api::PaymentStatus::unpaid)),
      today_(today ? std::move(today) : localToday) {
  setObjectName(QStringLiteral("editor.payments"));
  // Recovers the badge handed to the base class in the initializer list, where no pointer to it
  // was kept.
  badge_ = findChild<PaymentStatusBadge*>();
  badge_->setObjectName(QStringLiteral("payments.badge"));

  summary_ = new PaymentSummaryPanel(body());
  rows()->addWidget(summary_);

  empty_ = new QLabel(QStringLiteral("Aucun paiement enregistré."), body());
  empty_->setObjectName(QStringLiteral("payments.empty"));
  const auto restyle = [this] { styleLabel(empty_, TextToken::caption, pal().textMuted); };
  restyle();
  connect(&Theme::instance(), &Theme::changed, empty_, restyle);
  rows()->addWidget(empty_);

  auto* inset = new InsetPanel(QMargins(dp(4), dp(4), dp(4), dp(4)), false, body());
  list_ = new QWidget;
  auto* lines = new QVBoxLayout(list_);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(dp(2));
  inset->addRow(list_);
  listPanel_ = inset;
  rows()->addWidget(listPanel_);

  newSlot_ = new QWidget(body());
  auto* slot = new QVBoxLayout(newSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  rows()->addWidget(newSlot_);

  chips_ = new PaymentSuggestionChips(body());
  connect(chips_, &PaymentSuggestionChips::selected, this,
          [this](const api::PaymentSuggestion& s) { start(s); });
  rows()->addWidget(chips_);

  add_ = new AppButton(QStringLiteral("Ajouter un paiement"), body());
  add_->setObjectName(QStringLiteral("payments.add"));
  add_->setVariant(AppButtonVariant::secondary);
  add_->setIcon(AppIcon::add);
  connect(add_, &QAbstractButton::clicked, this, [this] { start(std::nullopt); });
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(add_);
  addRow->addStretch(1);
  rows()->addLayout(addRow);

  settledBox_ = new QWidget(body());
  auto* settledColumn = new QVBoxLayout(settledBox_);
  settledColumn->setContentsMargins(0, 0, 0, 0);
  settledColumn->setSpacing(dp(10));
  settledColumn->addWidget(new AppDivider(false, false, false, settledBox_));
  settled_ = new AppSwitchRow(
      QStringLiteral("Marquer comme payé"), false,
      QStringLiteral("Le dossier est considéré comme payé, même si le total n’est pas atteint."),
      settledBox_);
  settled_->setObjectName(QStringLiteral("payments.settled"));
  connect(settled_, &AppCheckbox::changed, this, [this](bool value) {
    if (controller_) controller_->setSettled(value);
  });
  settledColumn->addWidget(settled_);
  rows()->addWidget(settledBox_);

  notice_ = new InlineNotice({}, NoticeTone::info, body());
  notice_->setObjectName(QStringLiteral("payments.settledNotice"));
  rows()->addWidget(notice_);
  // Qualified because this class's own start() hides the one of the base. It comes last, once all
  // the widgets exist.
  EditorCard::start();
}

// Reads the layout rather than rowWidgets_, because a form editing a stored payment sits among the
// rows without being one of them.
TabStops PaymentsCard::tabStops() const {
  TabStops stops;
  const auto add = [&stops](QWidget* w) { stops.emplace_back(EditorTabStop::payments, w); };
  // The lines in list order, the form where it stands (in place of a line, or below).
  QLayout* lines = list_->layout();
  for (int i = 0; i < lines->count(); ++i) {
    QWidget* w = lines->itemAt(i)->widget();
    if (auto* row = qobject_cast<PaymentRow*>(w)) {
      add(row);
      add(row->editButton());
      add(row->removeButton());
    } else if (w != nullptr && w == composer_) {
      for (QWidget* f : composer_->tabStops()) add(f);
    }
  }
  // Only a form below the list is added here; one inside the list was met in the loop.
  if (composer_ != nullptr && composer_->parentWidget() == newSlot_)
    for (QWidget* f : composer_->tabStops()) add(f);
  add(add_);
  add(settled_);
  return stops;
}

// Recomputes the whole view from the controller and the draft. The controller must be present:
// open and close test it before calling.
void PaymentsCard::refresh() {
  const ProcedureEditorController& c = *controller_;
  const std::optional<api::ProcedureQuote>& quote = c.quote();
  const api::PaymentSummary* summary = quote ? &quote->payment_summary : nullptr;
  setShown(badge_, summary != nullptr);
  if (summary != nullptr) {
    badge_->setStatus(summary->status);
    summary_->setSummary(*summary);
  }
  setShown(summary_, summary != nullptr);

  const std::vector<api::PaymentInput> payments = c.paymentsByDate();
  // The payment being edited was removed (here or on another device): the form closes.
  if (draft_ && draft_->id && std::none_of(payments.begin(), payments.end(), [this](const auto& p) {
        return p.id.str() == *draft_->id;
      }))
    close();
  // Read after the possible close(), which has emptied draft_ and run a refresh of its own; this
  // pass goes on without a draft.
  const std::optional<std::string> editing = draft_ ? draft_->id : std::nullopt;
  // Rows are rebuilt only when the list or the edited payment changes, so a new quote alone does
  // not disturb the form or the focus.
  if (listStale_ || payments != shownPayments_ || editing != shownEditing_) rebuildRows(payments);

  setShown(empty_, payments.empty() && !draft_);
  setShown(listPanel_, !payments.empty());
  setShown(newSlot_, draft_ && !draft_->id);

  // While a stored payment is edited the chips are hidden; for a new one they stay, and a click
  // fills the open form.
  const bool withChips = summary != nullptr && !summary->suggestions.empty() && !(draft_ && draft_->id);
  if (withChips) chips_->setSuggestions(summary->suggestions);
  setShown(chips_, withChips);

  setShown(add_, !draft_);
  add_->setEnabled(c.canAddPayment());

  const bool settled = c.input().payments_settled;
  // Hidden only when the payments alone reach the paid state. A switch already on stays visible,
  // so that it can be turned off.
  setShown(settledBox_, settled || summary == nullptr || summary->status != api::PaymentStatus::paid);
  if (settled_->value() != settled) {
    // Without the blocker, copying the controller's value into the switch would call setSettled
    // again.
    const QSignalBlocker quiet(settled_);
    settled_->setValue(settled);
  }
  const std::int64_t balance = summary != nullptr ? summary->balance_cents.value_or(0) : 0;
  // Marked as paid with 1500 cents still due shows the notice with that amount; a balance of zero
  // or an excess shows none.
  const bool short_ = settled && balance > 0;
  if (short_)
    notice_->setMessage(AppLocalizations::fr().paymentSettledShort(AppFormats::of().money(balance)));
  setShown(notice_, short_);
}

void PaymentsCard::rebuildRows(const std::vector<api::PaymentInput>& payments) {
  shownPayments_ = payments;
  shownEditing_ = draft_ ? draft_->id : std::nullopt;
  listStale_ = false;
  // Detached first, so that it loses its old position in the layout and placeComposer can
  // recognise a form left without a line.
  if (composer_ != nullptr && composer_->parentWidget() == list_) composer_->setParent(nullptr);
  for (PaymentRow* row : rowWidgets_) delete row;
  rowWidgets_.clear();
  auto* lines = static_cast<QVBoxLayout*>(list_->layout());
  for (const api::PaymentInput& payment : payments) {
    if (shownEditing_ && payment.id.str() == *shownEditing_ && composer_ != nullptr) {
      composer_->setParent(list_);
      lines->addWidget(composer_);
      // Changing the parent hides a widget, so it has to be shown again.
      composer_->show();
      continue;
    }
    auto* row = new PaymentRow(payment, list_);
    lines->addWidget(row);
    // The handlers hold their own copy of the payment, independent of the list passed in.
    connect(row, &PaymentRow::editRequested, this, [this, payment] { edit(payment); });
    connect(row, &PaymentRow::removeRequested, this, [this, payment] { remove(payment); });
    rowWidgets_.push_back(row);
  }
  placeComposer();
  emit tabStopsChanged();
}

// Acts only on a form without a parent; one already in the list or in the slot stays put.
void PaymentsCard::placeComposer() {
  if (composer_ == nullptr || composer_->parentWidget() != nullptr) return;
  // A new payment's form stands below the list.
  composer_->setParent(newSlot_);
  newSlot_->layout()->addWidget(composer_);
  composer_->show();
}

void PaymentsCard::open(const PaymentDraft& draft) {
  // The same form is kept when the ids match, and two new drafts both have none: a chip clicked
  // while a new payment is open updates that form.
  const bool another = !draft_ || composer_ == nullptr || draft_->id != draft.id;
  draft_ = draft;
  if (another) {
    discardComposer();
    composer_ = new PaymentComposer(*draft_, revision_,
                                    {[this](const PaymentComposer::Update& update) {
                                       if (!draft_) return;
                                       draft_ = update(*draft_);
                                       if (composer_ != nullptr) composer_->setDraft(*draft_, revision_);
                                     },
                                     [this] { submit(); }, [this] { close(); }});
    // Opening a new payment changes neither the payments nor the edited id, so refresh would see
    // no reason to rebuild and place the form.
    listStale_ = true;
  } else {
    composer_->setDraft(*draft_, revision_);
  }
  if (controller_) refresh();
}

void PaymentsCard::start(const std::optional<api::PaymentSuggestion>& suggestion) {
  // A new revision makes an open form replace its amount text with the one chosen here.
  ++revision_;
  const auto fresh = [this] {
    PaymentDraft d;
    d.date = today_();
    return d;
  };
  if (!suggestion) {
    PaymentDraft d = fresh();
    const std::optional<api::ProcedureQuote>& quote = controller_->quote();
    const std::int64_t balance = quote ? quote->payment_summary.balance_cents.value_or(0) : 0;
    // Proposes what is left to pay: a balance of 3000 fills in 3000 cents, while zero, an excess
    // or a missing quote leaves the amount empty.
    if (balance >= 1) d.amountCents = balance;
    open(d);
    return;
  }
  // An open draft keeps its date and reference and takes the suggestion's amount and kind;
  // otherwise a draft dated today is used.
  open((draft_ ? *draft_ : fresh()).withSuggestion(*suggestion));
}

void PaymentsCard::edit(const api::PaymentInput& payment) {
  ++revision_;
  open(PaymentDraft::of(payment));
}

void PaymentsCard::submit() {
  if (!controller_ || !draft_ || !draft_->ready()) return;
  std::string newId;
  if (!draft_->id) {
    // A new payment needs an identifier from the core; without one the form stays open.
    api::CallResult<std::string> id = controller_->newPaymentId();
    if (!id) return showEditorError(this, id.error());
    newId = *id;
  }
  // Taken before close(), which clears draft_.
  const api::PaymentInput input = draft_->toInput(newId);
  const bool added = !draft_->id;
  close();
  if (added)
    controller_->addPayment(input);
  else
    controller_->updatePayment(input);
}

void PaymentsCard::discardComposer() {
  if (composer_ == nullptr) return;
  // Its own button may be the one being pressed: it goes once that has returned.
  composer_->hide();
  composer_->setParent(nullptr);
  composer_->deleteLater();
  // Cleared at once although the widget lives on until the event loop, so that the refresh that
  // follows does not place it again.
  composer_ = nullptr;
}

void PaymentsCard::close() {
  if (!draft_ && composer_ == nullptr) return;
  // Read before the form is hidden, since hiding it takes the focus away.
  const bool focused = composer_ != nullptr && composer_->isAncestorOf(QApplication::focusWidget());
  draft_.reset();
  discardComposer();
  listStale_ = true;
  if (controller_) refresh();
  // The focus stays in the card, on what comes after the form: the button for the next
  // payment, or the switch when no further payment may be added.
  if (!focused) return;
  // Runs after refresh, which shows the add button again and sets whether it is enabled.
  for (QWidget* next : {static_cast<QWidget*>(add_), static_cast<QWidget*>(settled_)}) {
    if (next->isVisible() && next->isEnabled()) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void PaymentsCard::remove(const api::PaymentInput& payment) {
  if (!controller_) return;
  // Noted before the removal; if a refresh has closed the form in the meantime, the close() below
  // returns at once.
  const bool editingIt = draft_ && draft_->id == std::optional(payment.id.str());
  controller_->removePayment(payment.id.str());
  if (editingIt) close();
  // The undo button may be pressed after the controller is gone; QPointer then reads null and
  // nothing is restored.
  QPointer<ProcedureEditorController> c = controller_;
  AppSnackBar::show(this, QStringLiteral("Paiement supprimé"), QStringLiteral("Annuler"), [c, payment] {
    if (c) c->restorePayment(payment);
  });
}

}  // namespace client::procedure_log
