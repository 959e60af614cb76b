// The editor's "Paiements" card: the due/received figures, the entry's payments, one
// payment form at a time (new below the list, or in place of the line it edits), the
// suggested amounts and the "paid" switch. The payments live in the editor's controller,
// which saves them; the card holds only the open draft.
#pragma once

#include <QtCore/qdatetime.h>

#include <optional>
#include <string>
#include <vector>

#include "modules/procedure_log/presentation/editor/cards/editor_cards.h"
#include "modules/procedure_log/presentation/payments/payment_components.h"

namespace client {
class AppButton;
class AppSwitchRow;
class InlineNotice;
}  // namespace client

namespace client::procedure_log {

class PaymentStatusBadge;

class PaymentsCard : public EditorCard {
  Q_OBJECT

 public:
  // `today` gives the local day (the clock by default).
  explicit PaymentsCard(ProcedureEditorController& controller, QWidget* parent = nullptr,
                        std::function<QDate()> today = {});
  TabStops tabStops() const override;

  const std::optional<PaymentDraft>& draft() const { return draft_; }
  int amountRevision() const { return revision_; }
  PaymentStatusBadge* badge() const { return badge_; }
  PaymentSummaryPanel* summary() const { return summary_; }
  PaymentComposer* composer() const { return composer_; }
  std::vector<PaymentRow*> paymentRows() const { return rowWidgets_; }
  PaymentSuggestionChips* chips() const { return chips_; }
  AppButton* addButton() const { return add_; }
  AppSwitchRow* settledSwitch() const { return settled_; }
  InlineNotice* settledNotice() const { return notice_; }
  QLabel* emptyNote() const { return empty_; }

 protected:
  void refresh() override;

 private:
  void start(const std::optional<api::PaymentSuggestion>& suggestion);
  void edit(const api::PaymentInput& payment);
  void submit();
  void close();
  void remove(const api::PaymentInput& payment);
  // Opens `draft`, with a new form when it is another payment than the open one.
  void open(const PaymentDraft& draft);
  void rebuildRows(const std::vector<api::PaymentInput>& payments);
  void placeComposer();
  void discardComposer();

  std::function<QDate()> today_;
  std::optional<PaymentDraft> draft_;
  int revision_ = 0;
  PaymentStatusBadge* badge_;
  PaymentSummaryPanel* summary_;
  QLabel* empty_;
  QWidget* listPanel_;
  QWidget* list_;
  std::vector<api::PaymentInput> shownPayments_;
  std::optional<std::string> shownEditing_;
  bool listStale_ = true;  // the form moved or changed: the list is laid out again
  std::vector<PaymentRow*> rowWidgets_;
  QWidget* newSlot_;
  PaymentComposer* composer_ = nullptr;
  PaymentSuggestionChips* chips_;
  AppButton* add_;
  QWidget* settledBox_;
  AppSwitchRow* settled_;
  InlineNotice* notice_;
};

}  // namespace client::procedure_log
