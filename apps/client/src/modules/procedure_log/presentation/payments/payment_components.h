// The pieces that enter and show the payments of one entry: the editable draft of one
// payment, its form, a payment's line, the suggested amounts and the due/received
// figures. They hold nothing but what they are given; their owner keeps the payments.
#pragma once

#include <QtCore/qdatetime.h>
#include <QtCore/qstring.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "design_system/actions.h"

class QGridLayout;
class QLabel;

namespace client {
class AmountText;
class AppButton;
class AppChip;
class AppIconButton;
class AppProgressBar;
class BoundTextField;
class DateInput;
class MoneyInput;
class SegmentedChoice;
}  // namespace client

namespace client::procedure_log {

// The editable value of one payment; every `with…` returns a modified copy.
struct PaymentDraft {
  std::optional<std::string> id;  // none for a payment not stored yet
  std::optional<QDate> date;
  std::optional<std::int64_t> amountCents;
  QString reference;
  std::optional<api::PaymentKind> kind;

  // A date and at least one cent.
  bool ready() const { return date.has_value() && amountCents.value_or(0) >= 1; }

  PaymentDraft withDate(std::optional<QDate> value) const;
  PaymentDraft withCents(std::optional<std::int64_t> value) const;
  PaymentDraft withReference(const QString& value) const;
  PaymentDraft withKind(std::optional<api::PaymentKind> value) const;
  // The suggestion's amount and kind (no kind clears it); the rest stays.
  PaymentDraft withSuggestion(const api::PaymentSuggestion& suggestion) const;
  static PaymentDraft of(const api::PaymentInput& payment);
  // The payment to store, under `newId` when the draft has no id; only for a ready draft.
  api::PaymentInput toInput(const std::string& newId) const;

  friend bool operator==(const PaymentDraft&, const PaymentDraft&) = default;
};

// Longest reference the core stores, in Unicode scalar values.
inline constexpr int kMaxReferenceLength = 80;
// `text` cut to `limit` scalar values, never inside a surrogate pair.
QString cutToScalars(const QString& text, int limit);

// The form of one payment. The owner holds the draft: each edit is handed over as an
// update, and the owner gives the new draft back through `setDraft`. A new amount
// revision replaces whatever amount text was typed.
class PaymentComposer : public QWidget {
  Q_OBJECT

 public:
  using Update = std::function<PaymentDraft(const PaymentDraft&)>;
  struct Actions {
    std::function<void(const Update&)> onChanged;
    std::function<void()> onSubmit;
    std::function<void()> onCancel;
  };
  PaymentComposer(const PaymentDraft& draft, int amountRevision, Actions actions, QWidget* parent = nullptr);

  void setDraft(const PaymentDraft& draft, int amountRevision);
  const PaymentDraft& draft() const { return draft_; }

  DateInput* dateField() const { return date_; }
  MoneyInput* amountField() const { return amount_; }
  BoundTextField* referenceField() const { return reference_; }
  SegmentedChoice* kindChoice() const { return kind_; }
  AppButton* submitButton() const { return submit_; }
  AppButton* cancelButton() const { return cancel_; }
  // The focusable controls in order.
  std::vector<QWidget*> tabStops() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void submit();
  void showDraft();

  PaymentDraft draft_;
  int revision_;
  Actions actions_;
  DateInput* date_;
  MoneyInput* amount_;
  BoundTextField* reference_;
  SegmentedChoice* kind_;
  AppButton* cancel_;
  AppButton* submit_;
};

// One stored payment: the whole line edits it; two buttons edit and remove it.
class PaymentRow : public Pressable {
  Q_OBJECT

 public:
  // Below this width the reference goes on a second line.
  static constexpr int kOneLineFrom = 380;
  explicit PaymentRow(const api::PaymentInput& payment, QWidget* parent = nullptr);
  const api::PaymentInput& payment() const { return payment_; }
  AppIconButton* editButton() const { return edit_; }
  AppIconButton* removeButton() const { return remove_; }
  bool oneLine() const { return oneLine_; }
  // What the reference area shows: the reference, the kind below it, or "—".
  QString referenceText() const;
  QString kindText() const;
  QLabel* dateLabel() const { return date_; }
  QWidget* referenceArea() const { return referenceArea_; }

 signals:
  void editRequested();
  void removeRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void arrange(bool oneLine);
  void restyle();

  api::PaymentInput payment_;
  QGridLayout* grid_;
  QLabel* date_;
  QWidget* referenceArea_;
  QLabel* reference_;
  QLabel* kind_;
  AmountText* amount_;
  QWidget* buttons_;
  AppIconButton* edit_;
  AppIconButton* remove_;
  bool oneLine_ = true;
};

// "Proposés": one chip per suggested amount.
class PaymentSuggestionChips : public QWidget {
  Q_OBJECT

 public:
  explicit PaymentSuggestionChips(QWidget* parent = nullptr);
  void setSuggestions(const std::vector<api::PaymentSuggestion>& suggestions);
  const std::vector<api::PaymentSuggestion>& suggestions() const { return suggestions_; }
  std::vector<AppChip*> chips() const { return chips_; }

 signals:
  void selected(const api::PaymentSuggestion& suggestion);

 private:
  QWidget* wrap_;
  std::vector<api::PaymentSuggestion> suggestions_;
  std::vector<AppChip*> chips_;
};

// "Dû", "Reçu" and what is left (or the excess), over a gauge of what was received.
class PaymentSummaryPanel : public QWidget {
  Q_OBJECT

 public:
  explicit PaymentSummaryPanel(QWidget* parent = nullptr);
  void setSummary(const api::PaymentSummary& summary);
  // The gauge's fraction before clamping: received over due, else 1 when something was
  // received, else 0.
  static double fractionOf(const api::PaymentSummary& summary);

  AmountText* due() const { return due_; }
  AmountText* received() const { return received_; }
  AmountText* rest() const { return rest_; }
  QLabel* restLabel() const { return restLabel_; }
  AppProgressBar* bar() const { return bar_; }

 private:
  AmountText* due_;
  AmountText* received_;
  AmountText* rest_;
  QLabel* restLabel_;
  AppProgressBar* bar_;
};

}  // namespace client::procedure_log
