// The period a screen's controller works over: one of the four presets, whose dates the
// core resolves, or dates the user typed (custom). A plain value that tells nobody of its
// changes; its owner resolves presets, notifies and reloads.
#pragma once

#include <QtCore/qdatetime.h>

#include <functional>
#include <optional>

#include "api/client.h"
#include "api/records.h"
#include "modules/procedure_log/data/core_repositories.h"

namespace client {
class ChangeNotifier;
}

namespace client::procedure_log {

// a before b, by year, month and day.
bool precedes(const api::CalendarDate& a, const api::CalendarDate& b);

struct PeriodSelection {
  std::optional<api::TimeframePreset> preset;  // none: a custom period
  std::optional<api::CalendarDate> start;      // first day, included
  std::optional<api::CalendarDate> end;        // last day, included

  // A typed or picked day makes the period custom; none clears the date.
  void setStart(std::optional<QDate> date);
  void setEnd(std::optional<QDate> date);
  // The resolved dates of the preset, which stays as it is.
  void apply(const api::DateRange& range);

  // Both dates, the end not before the start; none otherwise.
  std::optional<api::DateRange> range() const;
  // Both dates present and the end before the start (a missing date is not invalid).
  bool invalid() const;
};

// What an owner does when the user chooses a preset: sets it, asks the core for its dates
// as of today and, when they come, applies them and calls `applied` with the outcome,
// unless the owner was disposed or the selection's preset is no longer that one by then
// (a later chip or a typed date wins over an older answer). The owner notifies before
// the answer comes, so that the chip shows selected at once.
void choosePreset(PeriodSelection& selection, api::TimeframePreset preset, ProcedureLogRepository& entries,
                  ChangeNotifier& owner, std::function<void(api::CallResult<api::DateRange>)> applied);

}  // namespace client::procedure_log
