/*
 * Translates accounting requests and export texts from the client's records into the application
 * layer's types, and the finished report back into a record. Inbound conversions return a result
 * and stop at the first step that fails, a bad range or a label list of the wrong length; outbound
 * ones return their record directly. Ranges go through the analytics conversions, and dates and
 * counts through those of the procedure log, so the rules of both hold here too. Nothing is kept
 * between calls.
 */
#include "interop/accounting/accounting.h"

#include "interop/analytics/analytics.h"
#include "interop/export/export.h"
#include "interop/procedure_log/procedure_log.h"

namespace interop::accounting {

namespace {

using procedure_log::count_to;

// Filled by position: the order must follow the fields of the record, since two swapped amounts of
// the same type would still compile. Serves both the report's overall totals and those of each
// group.
api::AccountingTotals totals_to(const books::AccountingTotals& t) {
  return {count_to(t.count), t.over_fee, t.ccam,    t.fees, t.redevance, t.net, t.received, t.outstanding,
          count_to(t.outstanding_rows), count_to(t.pending_rows), count_to(t.missing_tariff_rows)};
}

api::AccountingRow row_to(const books::AccountingRow& r) {
  api::AccountingRow out;
  out.id = r.id.to_string();
  out.surgery_date = procedure_log::date_to(r.surgery_date);
  out.last_name = r.last_name;
  out.first_name = r.first_name;
  out.over_fee = r.over_fee;
  out.ccam = r.ccam;
  out.total = r.fees;
  out.redevance_rate = r.redevance_rate;
  out.redevance = r.redevance;
  out.net = r.net;
  out.received = r.received;
  out.outstanding = r.outstanding;
  // The cast carries the bare number, so both enumerations must give a status the same value.
  out.payment = static_cast<api::PaymentStatus>(r.payment_status);
  // Both flags cross inverted. A row with billing_pending false and tariff_missing true arrives as
  // complete true and priced false.
  out.complete = !r.billing_pending;
  out.priced = !r.tariff_missing;
  return out;
}

}  // namespace

Converted<books::AccountingRequest> request_from(const api::AccountingRequest& request) {
  RESULT_TRY(auto range, analytics::range_from(request.range));
  return books::AccountingRequest{range, static_cast<books::AccountingGrouping>(request.grouping)};
}

Converted<books::AccountingExportRequest> export_request_from(const api::AccountingExportRequest& request) {
  books::AccountingExportRequest out;
  // Written straight into the result: on failure the half-filled request is dropped and only the
  // error leaves.
  RESULT_TRY(out.range, analytics::range_from(request.range));
  out.grouping = static_cast<books::AccountingGrouping>(request.grouping);
  out.summary = request.contents.summary;
  out.detail = request.contents.detail;
  // A yes or no choice: every format other than xlsx leaves this false.
  out.xlsx = request.format == api::ExportFormat::xlsx;
  return out;
}

Converted<books::AccountingLabels> labels_from(const api::AccountingExportLabels& in) {
  books::AccountingLabels out;
  out.summary_name = in.summary.title;
  RESULT_TRY(out.summary, exports::exactly<11>(in.summary.columns));
  out.detail_name = in.detail.title;
  RESULT_TRY(out.detail, exports::exactly<13>(in.detail.columns));
  out.total_label = in.total_label;
  out.complete_label = in.billing_complete;
  out.pending_label = in.billing_pending;
  RESULT_TRY(out.payment_status_labels, exports::exactly<3>(in.payment_statuses));
  out.decimal_separator = in.decimal_separator;
  out.date_format = in.date_format;
  return out;
}

api::AccountingReport report_to(const books::AccountingReport& r) {
  api::AccountingReport out;
  out.range = analytics::range_to(r.range);
  out.grouping = static_cast<api::AccountingGrouping>(r.grouping);
  out.profile_missing = !r.profile_set;
  out.totals = totals_to(r.totals);
  out.rate_min = r.rate_min;
  out.rate_max = r.rate_max;
  const auto& receipts = r.receipts;
  // Also positional, and the record's order is its own: total, then ccam, then over_fee.
  out.receipts = {count_to(receipts.count), receipts.total,   receipts.ccam, receipts.over_fee,
                  receipts.other,           receipts.unassigned};
  out.groups.reserve(r.groups.size());
  for (const auto& g : r.groups) {
    api::AccountingGroup group;
    group.start = procedure_log::date_to(g.start);
    group.end = procedure_log::date_to(g.end);
    group.totals = totals_to(g.totals);
    group.rate_min = g.rate_min;
    group.rate_max = g.rate_max;
    group.rows.reserve(g.rows.size());
    for (const auto& row : g.rows) group.rows.push_back(row_to(row));
    // Moved, so the rows just built are not copied a second time.
    out.groups.push_back(std::move(group));
  }
  return out;
}

}  // namespace interop::accounting
