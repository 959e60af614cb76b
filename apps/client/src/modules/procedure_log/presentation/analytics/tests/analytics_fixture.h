// What the dashboard's tests share: periods, filters and reports as the core sends them,
// over the logbook's repositories and stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/records.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"

namespace client::procedure_log::analytics_testing {

inline api::DateRange range(std::int32_t y1, std::uint32_t m1, std::uint32_t d1, std::int32_t y2, std::uint32_t m2,
                            std::uint32_t d2) {
  return api::DateRange{api::CalendarDate{y1, m1, d1}, api::CalendarDate{y2, m2, d2}};
}

inline api::CrossFilter filter(api::FilterDimension dimension, std::optional<std::string> id,
                               std::optional<std::string> label) {
  api::CrossFilter f;
  f.dimension = dimension;
  f.value_id = std::move(id);
  f.value_label = std::move(label);
  return f;
}

inline api::AnalyticsReport reportOf(std::int64_t procedures) {
  api::AnalyticsReport r;
  r.range = range(2025, 1, 1, 2025, 6, 30);
  r.procedures.value = procedures;
  return r;
}

}  // namespace client::procedure_log::analytics_testing
