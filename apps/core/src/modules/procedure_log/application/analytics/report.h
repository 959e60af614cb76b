// The entries a report covers: live entries whose surgery date lies in a closed range.
#pragma once

#include <span>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/domain/entry/entry.h"

namespace procedure_log::application::analytics::report {

// Not deleted, surgery date from `first` to `last` inclusive, in the entries' order.
std::vector<const domain::entry::ProcedureEntry*> select(std::span<const domain::entry::ProcedureEntry> entries,
                                                         const calendar::CalendarDate& first,
                                                         const calendar::CalendarDate& last);

}  // namespace procedure_log::application::analytics::report
