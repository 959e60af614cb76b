// The two dialogs of "Suivi tarifaire": the dated OPTAM engagement rates (the contract's
// and each later amendment's) and the payment delay after which an unpaid procedure needs
// attention; their entry points save through the page's controller.
#pragma once

#include <QtCore/qdatetime.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "api/records.h"
#include "design_system/overlays.h"

namespace client {
class AppButton;
class AppIconButton;
class DateInput;
class InlineNotice;
class PercentInput;
class ValueField;
}  // namespace client

namespace client::procedure_log {

class ComplianceController;

class EngagementDialog : public AppDialog {
  Q_OBJECT

 public:
  // One editable row; `id` stays with the row for its life.
  struct Step {
    int id = 0;
    std::optional<QDate> date;
    std::optional<std::int64_t> overFee;    // basis points
    std::optional<std::int64_t> opposable;  // basis points
  };
  struct StepRow {
    QWidget* box = nullptr;
    DateInput* date = nullptr;
    PercentInput* overFee = nullptr;
    PercentInput* opposable = nullptr;
    AppIconButton* remove = nullptr;
  };

  EngagementDialog(QWidget* parent, const api::EngagementState& state);

  void add();
  void remove(int id);
  void setDate(int id, std::optional<QDate> date);
  void setOverFee(int id, std::optional<std::int64_t> rate);
  void setOpposable(int id, std::optional<std::int64_t> rate);

  // The steps to store, earliest first; none while a row is incomplete or two share a date.
  std::optional<std::vector<api::EngagementStep>> result() const;
  bool hasDuplicateDate() const;
  bool atLimit() const { return steps_.size() >= limit_; }
  const std::vector<Step>& steps() const { return steps_; }
  const StepRow* row(int id) const;
  AppButton* addButton() const { return add_; }
  InlineNotice* duplicateNotice() const { return duplicate_; }
  InlineNotice* limitNotice() const { return limitNotice_; }

 private:
  void insertRow(const Step& step);
  void refresh();
  std::vector<Step> steps_;
  int nextId_ = 0;
  std::size_t limit_;
  QWidget* rowsBox_;
  std::map<int, StepRow> rows_;
  InlineNotice* duplicate_;
  InlineNotice* limitNotice_;
  AppButton* add_;
};

class PaymentDelayDialog : public AppDialog {
  Q_OBJECT

 public:
  PaymentDelayDialog(QWidget* parent, const api::PaymentDelayState& state);
  // The value to save: none while the text is not a whole number of days up to the maximum.
  std::optional<std::uint16_t> days() const { return days_; }
  ValueField* field() const { return field_; }

 private:
  void edited(const QString& text);
  std::uint16_t max_;
  std::optional<std::uint16_t> days_;
  ValueField* field_;
};

// The dialogs over `context`'s window; `done` gets the result, none when cancelled.
EngagementDialog* showEngagementDialog(QWidget* context, const api::EngagementState& state,
                                       std::function<void(std::optional<std::vector<api::EngagementStep>>)> done);
PaymentDelayDialog* showPaymentDelayDialog(QWidget* context, const api::PaymentDelayState& state,
                                           std::function<void(std::optional<std::uint16_t>)> done);

// The dialog on the loaded value, then the save while `context` is shown; a failure shows
// as a message. Nothing until the value is loaded; an unchanged delay is not stored.
void editEngagement(QWidget* context, ComplianceController& controller);
void editPaymentDelay(QWidget* context, ComplianceController& controller);

}  // namespace client::procedure_log
