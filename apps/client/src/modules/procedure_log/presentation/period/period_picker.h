// The control of a period: the four preset chips, the start and end date fields, and the
// error line while the end precedes the start. It shows the selection its owner gives and
// reports the user's choices; it keeps nothing itself.
#pragma once

#include <QtCore/qdatetime.h>
#include <QtWidgets/qwidget.h>

#include <array>
#include <functional>
#include <optional>

#include "api/records.h"
#include "modules/procedure_log/presentation/period/period_selection.h"

namespace client {
class AppChip;
class DateInput;
class InlineNotice;
}  // namespace client

namespace client::procedure_log {

class PeriodPicker : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(api::TimeframePreset)> preset;
    std::function<void(std::optional<QDate>)> start;  // none: the field was cleared
    std::function<void(std::optional<QDate>)> end;
  };
  static constexpr std::array<api::TimeframePreset, 4> kPresets{
      api::TimeframePreset::thisMonth, api::TimeframePreset::yearToDate, api::TimeframePreset::last12Months,
      api::TimeframePreset::lastYear};

  // `stacked`: the date fields one above the other, else side by side.
  PeriodPicker(const PeriodSelection& selection, Actions actions, bool stacked, QWidget* parent = nullptr);

  void setSelection(const PeriodSelection& selection);

  AppChip* chip(api::TimeframePreset preset) const;
  DateInput* startInput() const { return start_; }
  DateInput* endInput() const { return end_; }
  InlineNotice* errorLine() const { return error_; }

 private:
  void showChips();
  PeriodSelection selection_;
  Actions actions_;
  QWidget* chipBox_;
  std::array<AppChip*, 4> chips_{};
  DateInput* start_;
  DateInput* end_;
  InlineNotice* error_;
};

}  // namespace client::procedure_log
