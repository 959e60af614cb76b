/*
 * Holds the rules that decide which dates a period has. Typing a date drops the preset, while
 * choosing a preset sets it at once and fills in the dates when the core answers; until then the
 * earlier dates stand. The preset is therefore what tells a late answer whether it is still
 * wanted.
 */
#include "modules/procedure_log/presentation/period/period_selection.h"

#include <QtCore/qpointer.h>

#include <tuple>
#include <utility>

#include "client_foundation/formatting/formats.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

namespace {

std::optional<api::CalendarDate> dayOf(std::optional<QDate> date) {
  if (!date) return std::nullopt;
  const auto day = calendarDateOf(*date);
  if (!day) return std::nullopt;
  return api::CalendarDate{day->year(), day->month(), day->day()};
}

}  // namespace

bool precedes(const api::CalendarDate& a, const api::CalendarDate& b) {
  return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

void PeriodSelection::setStart(std::optional<QDate> date) {
  // Dropped even when the date is being cleared, which also makes a preset's pending answer fail
  // its check in choosePreset().
  preset.reset();
  start = dayOf(date);
}

void PeriodSelection::setEnd(std::optional<QDate> date) {
  preset.reset();
  end = dayOf(date);
}

void PeriodSelection::apply(const api::DateRange& range) {
  start = range.start;
  end = range.end;
}

std::optional<api::DateRange> PeriodSelection::range() const {
  // Equal dates pass: 1 March to 1 March is a one-day period.
  if (!start || !end || precedes(*end, *start)) return std::nullopt;
  return api::DateRange{*start, *end};
}

bool PeriodSelection::invalid() const { return start && end && precedes(*end, *start); }

void choosePreset(PeriodSelection& selection, api::TimeframePreset preset, ProcedureLogRepository& entries,
                  ChangeNotifier& owner, std::function<void(api::CallResult<api::DateRange>)> applied) {
  selection.preset = preset;
  // The selection lives as long as its owner: the answer reaches it only while the owner does.
  entries.resolveTimeframe(preset, &owner,
                           [&selection, preset, owner = QPointer<ChangeNotifier>(&owner),
                            applied = std::move(applied)](api::CallResult<api::DateRange> result) {
                             // The owner is tested first, since `selection` may be gone with it.
                             if (!owner || owner->disposed() || selection.preset != preset) return;
                             // A failure keeps the earlier dates, yet `applied` still hears of it.
                             if (result) selection.apply(*result);
                             if (applied) applied(std::move(result));
                           });
}

}  // namespace client::procedure_log
