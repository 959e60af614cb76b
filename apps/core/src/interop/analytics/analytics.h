// The dashboard's records across the boundary: the period every report takes, the cross
// filters read from the client, and the report with the relative changes and rates that
// only the boundary computes. Conversion failures carry their code only.
#pragma once

#include <cstdint>
#include <optional>

#include "api/records.h"
#include "modules/procedure_log/application/analytics/report.h"
#include "result/result.h"

namespace interop::analytics {

namespace reports = ::procedure_log::application::analytics;

template <class T>
using Converted = result::Result<T, api::CoreError>;

// Two days that exist, the end not before the start; else `invalidDate`.
[[nodiscard]] Converted<reports::DateRange> range_from(const api::DateRange& range);
api::DateRange range_to(const reports::DateRange& range);

// `invalidInput` for a list item that is not a UUID, a fee-bracket or payment filter
// without its value.
[[nodiscard]] Converted<reports::CrossFilter> filter_from(const api::CrossFilter& filter);
// Range, then each filter in order; the dashboard's shortened category lists.
[[nodiscard]] Converted<reports::AnalyticsRequest> request_from(const api::AnalyticsRequest& request);
reports::Comparison comparison_from(api::Comparison comparison);

// The relative change against a comparison figure; none without one or against 0. The
// difference is taken in 128 bits: two saturated sums can be 2^64 apart.
std::optional<double> change_of(std::int64_t value, const std::optional<std::int64_t>& comparison);
// Counts keep their low 32 bits; `missing` cannot wrap below 0.
api::FollowUpKpi follow_up_to(const reports::FollowUpKpi& kpi);
api::RateKpi rate_to(const reports::RateKpi& kpi);
api::Kpi kpi_to(const reports::Kpi& kpi);

api::AnalyticsReport report_to(const reports::AnalyticsReport& report);

}  // namespace interop::analytics
