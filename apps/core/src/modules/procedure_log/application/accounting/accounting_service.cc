/*
 * Builds the accounting report from the repositories and renders it as sheets. report() reads
 * entries, profile and catalogue, prices the selected entries, adds the clinic-fee schedule and
 * the period's receipts, and leaves the arithmetic to report::build_report(). export_file() calls
 * report() once and feeds the same result to the summary and detail sheets, so both show the same
 * figures. Without a billing profile, the cells that depend on CCAM prices are left empty in both
 * sheets.
 */
#include "modules/procedure_log/application/accounting/accounting_service.h"

#include <utility>

#include "modules/procedure_log/application/analytics/report.h"
#include "modules/procedure_log/application/billing/pricing.h"
#include "modules/procedure_log/application/export/exports.h"

namespace procedure_log::application::accounting {

namespace {

using exports::Cell;

// The rate of a period: a percentage when one rate was in force, else "low – high".
Cell rate_cell(std::uint16_t low, std::uint16_t high, const AccountingLabels& labels) {
  // An equal pair stays a numeric cell, while two different rates can only be shown as text: 900
  // and 900 give one basis-point value, 900 and 1000 a text with both, lower first.
  if (low == high) return Cell::basis_points(low);
  return Cell::text(exports::sheet::basis_points_text(low, labels.decimal_separator) + " \u2013 " +
                    exports::sheet::basis_points_text(high, labels.decimal_separator));
}

// The order of the cells is the order of the eleven headings in AccountingLabels::summary, so a
// column must be moved in both places. Without a profile the priced cells are empty and not 0,
// because their totals then do not reflect known prices; count, over-fee, rate and received do not
// need one.
std::vector<Cell> summary_row(Cell first, Cell second, const AccountingTotals& totals, Cell rate, bool profile_set) {
  const auto priced = [&](std::int64_t cents) { return profile_set ? Cell::amount(cents) : Cell::empty(); };
  return {std::move(first),
          std::move(second),
          Cell::count(static_cast<std::int64_t>(totals.count)),
          Cell::amount(totals.over_fee),
          priced(totals.ccam),
          priced(totals.fees),
          std::move(rate),
          priced(totals.redevance),
          priced(totals.net),
          Cell::amount(totals.received),
          priced(totals.outstanding)};
}

}  // namespace

namespace sheets {

exports::Sheet summary(const AccountingReport& report, const AccountingLabels& labels) {
  exports::Sheet sheet;
  sheet.name = labels.summary_name;
  sheet.header.assign(labels.summary.begin(), labels.summary.end());
  for (const AccountingGroup& group : report.groups) {
    sheet.rows.push_back(summary_row(Cell::date(group.start), Cell::date(group.end), group.totals,
                                     rate_cell(group.rate_min, group.rate_max, labels), report.profile_set));
  }
  // The label stands in the start-date column and the end date is blank. The rate covers the whole
  // range, so it can be a span even when each group above shows a single rate.
  sheet.rows.push_back(summary_row(Cell::text_or_empty(labels.total_label), Cell::empty(), report.totals,
                                   rate_cell(report.rate_min, report.rate_max, labels), report.profile_set));
  return sheet;
}

exports::Sheet detail(const AccountingReport& report, const AccountingLabels& labels) {
  exports::Sheet sheet;
  sheet.name = labels.detail_name;
  sheet.header.assign(labels.detail.begin(), labels.detail.end());
  sheet.filter = true;
  const auto priced = [&](std::int64_t cents) { return report.profile_set ? Cell::amount(cents) : Cell::empty(); };
  for (const AccountingGroup& group : report.groups) {
    for (const AccountingRow& row : group.rows) {
      // The thirteen cells follow the headings in AccountingLabels::detail. The payment status
      // value is used directly as an index into its labels, so those three must keep the order of
      // the enumerators.
      sheet.rows.push_back({Cell::date(row.surgery_date), Cell::text_or_empty(row.last_name),
                            Cell::text_or_empty(row.first_name), Cell::amount(row.over_fee), priced(row.ccam),
                            priced(row.fees), Cell::basis_points(row.redevance_rate), priced(row.redevance),
                            priced(row.net),
                            Cell::text_or_empty(row.billing_pending ? labels.pending_label : labels.complete_label),
                            Cell::amount(row.received), priced(row.outstanding),
                            Cell::text_or_empty(labels.payment_status_labels[static_cast<std::size_t>(
                                row.payment_status)])});
    }
  }
  return sheet;
}

}  // namespace sheets

// The service shares ownership of all four objects, and report() dereferences them without a
// check, so none may be null.
AccountingService::AccountingService(std::shared_ptr<domain::repository::ProcedureRepository> procedures,
                                     std::shared_ptr<domain::repository::CatalogRepository> catalogs,
                                     std::shared_ptr<domain::repository::ProfileRepository> profile,
                                     std::shared_ptr<const domain::reference::ActReference> reference,
                                     Edition edition)
    : procedures_(std::move(procedures)),
      catalogs_(std::move(catalogs)),
      profile_(std::move(profile)),
      reference_(std::move(reference)),
      edition_(edition) {}

ProcedureLogResult<AccountingReport> AccountingService::report(const AccountingRequest& request) const {
  if (edition_ == Edition::mobile) return result::unexpected(ProcedureLogError::of(ProcedureLogError::Kind::DesktopOnly));
  // The list must stay alive until build_report() returns: the selection and the priced entries
  // hold plain pointers into it. The finished report holds its own copies and does not depend on
  // it.
  RESULT_TRY(const domain::repository::EntryList entries, procedures_->all());
  RESULT_TRY(const std::optional<domain::profile::BillingProfile> profile, profile_->get());
  RESULT_TRY(const domain::repository::ItemList items, catalogs_->all());
  const domain::catalog::CatalogIndex index(*items);
  const billing::Pricing pricing(index, *reference_, profile);

  const auto selected = analytics::report::select(*entries, request.range.start, request.range.end);
  std::vector<PricedEntry> priced;
  priced.reserve(selected.size());
  for (const domain::entry::ProcedureEntry* entry : selected) {
    PricedEntry p{entry, 0, false};
    // An entry without billed acts is not quoted; it keeps a CCAM amount of 0 and is not marked as
    // missing a tariff.
    if (!entry->content.billing.acts.empty()) {
      const billing::ProcedureQuote quote = pricing.quote(entry->content);
      // A quote without a total also counts as 0. The flag on the next line is what tells an
      // unknown tariff from a genuine zero.
      p.ccam = quote.total.value_or(0);
      p.tariff_missing = quote.has_unknown_tariff();
    }
    priced.push_back(p);
  }
  RESULT_TRY(const domain::redevance::RedevanceSchedule schedule, profile_->redevance());
  // Receipts are taken from all entries, not from the selection: a payment dated in the range
  // counts even when its surgery lies outside it.
  const Receipts receipts = Receipts::in_period(*entries, request.range.start, request.range.end);
  return report::build_report(priced, receipts, schedule, profile.has_value(), request);
}

ProcedureLogResult<std::vector<std::uint8_t>> AccountingService::export_file(const AccountingExportRequest& request,
                                                                             const AccountingLabels& labels) const {
  // This check comes before report(), so an empty selection gives its own error on the mobile
  // edition too; any other export there fails with the DesktopOnly error from report().
  if (!request.summary && !request.detail) return result::unexpected(exports::ExportError::nothing_selected());
  RESULT_TRY(const AccountingReport made, report({request.range, request.grouping}));
  std::vector<exports::Sheet> out;
  // The summary comes first when both sheets are requested.
  if (request.summary) out.push_back(sheets::summary(made, labels));
  if (request.detail) out.push_back(sheets::detail(made, labels));
  RESULT_TRY(std::vector<std::uint8_t> bytes,
             exports::render(std::move(out), request.xlsx, labels.decimal_separator, labels.date_format));
  return bytes;
}

}  // namespace procedure_log::application::accounting
