// The accounting page's records: the report of a period by week, month or year, and the
// request and texts of its export. Label lists are checked for their exact lengths, in
// field order, and fail with `invalidInput` and no detail.
#pragma once

#include "api/records.h"
#include "modules/procedure_log/application/accounting/accounting_service.h"
#include "result/result.h"

namespace interop::accounting {

namespace books = ::procedure_log::application::accounting;

template <class T>
using Converted = result::Result<T, api::CoreError>;

[[nodiscard]] Converted<books::AccountingRequest> request_from(const api::AccountingRequest& request);
// Range first (`invalidDate`), nothing else checked here.
[[nodiscard]] Converted<books::AccountingExportRequest> export_request_from(
    const api::AccountingExportRequest& request);
// Summary columns (11), detail columns (13), payment statuses (3).
[[nodiscard]] Converted<books::AccountingLabels> labels_from(const api::AccountingExportLabels& labels);

// Counts saturate at the 32-bit limit.
api::AccountingReport report_to(const books::AccountingReport& report);

}  // namespace interop::accounting
