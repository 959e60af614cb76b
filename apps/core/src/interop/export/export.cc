/*
 * Checks and reshapes what the export page sends: the request becomes the core's period and sheet
 * choices, and the label lists become arrays of fixed length. Each list passes through exactly,
 * either directly or by way of table_from and values_from, and the first refusal ends the
 * conversion, so half-filled labels never reach the export. Single texts such as titles and
 * separators are copied as they are.
 */
#include "interop/export/export.h"

#include "interop/analytics/analytics.h"

namespace interop::exports {

namespace {

// N is the number of columns of the sheet; one heading too many or too few refuses the table.
template <std::size_t N>
Converted<files::TableLabels<N>> table_from(const api::ExportTableLabels& table) {
  RESULT_TRY(auto headers, exactly<N>(table.columns));
  return files::TableLabels<N>{table.title, std::move(headers)};
}

// A text belongs to the value with the same index. Only the length of a list is checked, so two
// texts sent in the wrong order would pass and label the wrong values.
Converted<files::ValueLabels> values_from(const api::ExportValueLabels& in) {
  files::ValueLabels out;
  RESULT_TRY(out.sex, exactly<2>(in.sexes));
  RESULT_TRY(out.laterality, exactly<3>(in.lateralities));
  RESULT_TRY(out.limb_side, exactly<2>(in.limb_sides));
  RESULT_TRY(out.outcome, exactly<2>(in.outcomes));
  RESULT_TRY(out.satisfaction, exactly<5>(in.satisfactions));
  out.unspecified_feminine = in.not_recorded_feminine;
  RESULT_TRY(out.fee_bracket, exactly<6>(in.fee_brackets));
  RESULT_TRY(out.follow_up, exactly<3>(in.follow_ups));
  RESULT_TRY(out.billing, exactly<2>(in.billing_statuses));
  RESULT_TRY(out.payment, exactly<3>(in.payment_statuses));
  RESULT_TRY(out.age_band, exactly<5>(in.age_bands));
  RESULT_TRY(out.over_fee_reason, exactly<3>(in.over_fee_reasons));
  RESULT_TRY(out.beneficiary, exactly<3>(in.beneficiaries));
  RESULT_TRY(out.compliance_rule, exactly<8>(in.fee_rules));
  RESULT_TRY(out.severity, exactly<4>(in.severities));
  out.unspecified = in.not_recorded;
  out.yes = in.yes;
  out.no = in.no;
  return out;
}

}  // namespace

// The range is the one part that can be refused here; the comparison and the switches cross
// without a check.
Converted<files::ExportRequest> request_from(const api::ExportRequest& request) {
  files::ExportRequest out;
  RESULT_TRY(out.range, analytics::range_from(request.range));
  out.comparison = analytics::comparison_from(request.comparison);
  out.journal = request.contents.journal;
  out.acts = request.contents.acts;
  out.statistics = request.contents.statistics;
  // The format shrinks to one flag: whatever is not xlsx leaves it false.
  out.xlsx = request.format == api::ExportFormat::xlsx;
  return out;
}

// Each number must agree with the size declared for that field in ExportLabels, so a sheet that
// gains a column needs both changed, along with the client's list.
Converted<files::ExportLabels> labels_from(const api::ExportLabels& in) {
  files::ExportLabels out;
  RESULT_TRY(out.journal, table_from<32>(in.journal));
  RESULT_TRY(out.acts, table_from<14>(in.acts));
  RESULT_TRY(out.summary, table_from<4>(in.summary.table));
  RESULT_TRY(out.indicators, exactly<15>(in.summary.rows));
  RESULT_TRY(out.breakdowns, table_from<4>(in.breakdowns.table));
  RESULT_TRY(out.dimensions, exactly<14>(in.breakdowns.dimensions));
  RESULT_TRY(out.durations, table_from<3>(in.durations));
  RESULT_TRY(out.trend, table_from<8>(in.trend));
  RESULT_TRY(out.values, values_from(in.values));
  out.decimal_separator = in.decimal_separator;
  out.date_format = in.date_format;
  return out;
}

api::ExportPreview preview_to(const files::ExportPreview& preview) { return {preview.procedures, preview.acts}; }

}  // namespace interop::exports
