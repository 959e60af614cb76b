#include "modules/procedure_log/application/analytics/report.h"

namespace procedure_log::application::analytics::report {

std::vector<const domain::entry::ProcedureEntry*> select(std::span<const domain::entry::ProcedureEntry> entries,
                                                         const calendar::CalendarDate& first,
                                                         const calendar::CalendarDate& last) {
  std::vector<const domain::entry::ProcedureEntry*> out;
  for (const auto& entry : entries) {
    if (entry.deleted_at) continue;
    const auto& date = entry.content.surgery_date;
    if (first <= date && date <= last) out.push_back(&entry);
  }
  return out;
}

}  // namespace procedure_log::application::analytics::report
