/*
 * Builds the export file: a journal with one row per procedure, an acts sheet with one row per
 * quoted act, and four statistics sheets. export_file loads the entries, the catalog and the
 * profile, prices the selected entries once and gives the same priced list to the journal and acts
 * builders. The statistics come from a report that gets those quotes back through
 * QuotedSettlements. Headers are the caller's labels, matched to the cells by position alone, so a
 * builder's cell order and its label order must change together. Missing values are generally left
 * as empty cells, so that they are not read as zero.
 */
#include "modules/procedure_log/application/export/procedure_export.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "modules/procedure_log/application/export/exports.h"

namespace procedure_log::application::procedure_export {

namespace {

using analytics::AnalyticsReport;
using analytics::CategoryKind;
using analytics::CategoryShare;
using analytics::Kpi;
using domain::entry::ProcedureEntry;
using exports::Cell;
using exports::Sheet;

constexpr std::string_view kListSeparator = " | ";
constexpr std::string_view kCodeSeparator = ", ";

// Takes only the first `columns` labels, which lets a sheet leave out its trailing comparison
// columns. `columns` must not exceed N, or the range would run past the array.
template <std::size_t N>
Sheet sheet_of(const TableLabels<N>& labels, std::size_t columns, bool filter) {
  Sheet sheet;
  sheet.name = labels.sheet;
  sheet.header.assign(labels.headers.begin(), labels.headers.begin() + static_cast<std::ptrdiff_t>(columns));
  sheet.filter = filter;
  return sheet;
}

std::string joined(std::span<const std::string> parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    // The address test marks the first part. Checking only that the output is not empty would lose
    // the separator after an empty first part: "" and "a" give " | a".
    if (!out.empty() || &part != parts.data()) out += separator;
    out += part;
  }
  return out;
}

// The name of an enumeration value in its list; an empty text for a value beyond it.
template <class E, std::size_t N>
const std::string& name_of(const std::array<std::string, N>& names, E value) {
  // Static because the function returns a reference, which has to outlive the call.
  static const std::string kNone;
  const auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : kNone;
}

// An unset value and a value without a name both end as an empty cell.
template <class E, std::size_t N>
Cell named(const std::array<std::string, N>& names, const std::optional<E>& value) {
  if (!value) return Cell::empty();
  return Cell::text_or_empty(name_of(names, *value));
}

Cell yes_no(bool value, const ValueLabels& values) { return Cell::text_or_empty(value ? values.yes : values.no); }

std::string surgery_types(const ProcedureEntry& entry, const domain::catalog::CatalogIndex& index,
                          const ValueLabels& values) {
  std::vector<std::string> parts;
  for (const auto& surgery : entry.content.clinical.surgeries) {
    auto text = index.display(surgery.surgery_type_id);
    // A surgery whose type the index cannot display is left out altogether, its side included.
    if (!text) continue;
    if (surgery.side) *text += " (" + name_of(values.limb_side, *surgery.side) + ")";
    parts.push_back(std::move(*text));
  }
  return joined(parts, kListSeparator);
}

domain::entry::FollowUpStatus follow_up_of(const ProcedureEntry& entry, const calendar::CalendarDate& today) {
  return entry.content.follow_up_status(today);
}

// Pushes exactly 32 cells in the order of the journal's labels. Each absent value still pushes an
// empty cell, since a skipped one would shift all that follow under the wrong header; a new column
// also needs the count in journal changed.
std::vector<Cell> journal_row(const Priced& priced, const domain::catalog::CatalogIndex& index,
                              const calendar::CalendarDate& today, const ValueLabels& values) {
  const auto& entry = *priced.entry;
  const auto& c = entry.content;
  const auto& summary = priced.quote.payment;
  std::vector<Cell> row;
  row.reserve(32);
  row.push_back(Cell::date(c.surgery_date));
  row.push_back(Cell::text_or_empty(c.patient_last_name));
  row.push_back(Cell::text_or_empty(c.patient_first_name));
  row.push_back(Cell::date(c.patient_birth_date));
  row.push_back(named(values.sex, c.patient_sex));
  row.push_back(Cell::text_or_empty(joined(index.display_all(c.tag_ids), kListSeparator)));
  row.push_back(Cell::text_or_empty(joined(index.display_all(c.clinical.pathology_ids), kListSeparator)));
  row.push_back(named(values.laterality, c.clinical.laterality));
  row.push_back(Cell::text_or_empty(surgery_types(entry, index, values)));
  row.push_back(Cell::text_or_empty(index.display_opt(c.clinical.laboratory_id).value_or("")));
  row.push_back(c.clinical.duration ? Cell::duration(c.clinical.duration->minutes()) : Cell::empty());
  std::vector<std::string> codes;
  std::vector<std::string> labels;
  for (const auto& act : c.billing.acts) {
    // Codes and labels are gathered independently: an act without a code may still give its label
    // and the reverse, so the Nth code need not belong to the Nth label.
    if (auto code = index.code(act.catalog_id)) codes.push_back(std::move(*code));
    if (const auto* item = index.get(act.catalog_id); item && !item->label.empty()) labels.push_back(item->label);
  }
  row.push_back(Cell::text_or_empty(joined(codes, kCodeSeparator)));
  row.push_back(Cell::text_or_empty(joined(labels, kListSeparator)));
  // Without any act the cell stays empty, even if the quote has a total, so that an unbilled
  // procedure does not show as an amount.
  row.push_back(!c.billing.acts.empty() && priced.quote.total ? Cell::amount(*priced.quote.total) : Cell::empty());
  row.push_back(c.billing.over_fee ? Cell::amount(c.billing.over_fee->cents()) : Cell::empty());
  row.push_back(Cell::text_or_empty(name_of(values.beneficiary, c.billing.beneficiary)));
  row.push_back(yes_no(c.billing.emergency, values));
  row.push_back(named(values.over_fee_reason, c.billing.over_fee_reason));
  row.push_back(yes_no(c.billing.estimate_given, values));
  // Billing counts as complete once there is at least one act and the over-fee has been entered.
  // An entered over-fee of zero is enough, since only its presence is tested.
  const bool complete = !c.billing.acts.empty() && c.billing.over_fee.has_value();
  row.push_back(Cell::text_or_empty(values.billing[complete ? 0 : 1]));
  row.push_back(Cell::text_or_empty(name_of(values.follow_up, follow_up_of(entry, today))));
  row.push_back(named(values.outcome, c.follow_up.post_op_outcome));
  row.push_back(named(values.satisfaction, c.follow_up.satisfaction));
  row.push_back(Cell::text_or_empty(c.follow_up.follow_up_notes));
  row.push_back(Cell::text_or_empty(c.clinical.notes));
  const auto& event = c.adverse_event;
  row.push_back(yes_no(event.occurred, values));
  // Type, severity and description are written only if the event occurred; values still stored
  // beside a cleared flag do not reach the file.
  row.push_back(event.occurred ? Cell::text_or_empty(index.display_opt(event.type_id).value_or("")) : Cell::empty());
  row.push_back(event.occurred ? named(values.severity, event.severity) : Cell::empty());
  row.push_back(event.occurred ? Cell::text_or_empty(event.description) : Cell::empty());
  row.push_back(Cell::amount(summary.received));
  // The outstanding sum is written only when the summary has its ccam; the received sum above does
  // not depend on it.
  row.push_back(summary.ccam ? Cell::amount(summary.outstanding_cents()) : Cell::empty());
  row.push_back(Cell::text_or_empty(name_of(values.payment, analytics::payment_status(summary))));
  return row;
}

// (value − comparison) / comparison in floating point, so that no difference overflows.
Cell variation(const std::optional<std::int64_t>& value, const std::optional<std::int64_t>& comparison) {
  // A comparison of zero has no relative change and would divide by zero. Otherwise 150 against
  // 120 gives 0.25, a fraction, as Cell::percent expects.
  if (!value || !comparison || *comparison == 0) return Cell::empty();
  const double v = static_cast<double>(*value);
  const double c = static_cast<double>(*comparison);
  return Cell::percent((v - c) / c);
}

// No total means no rate at all, which shows as an empty cell instead of 0 %.
std::optional<double> fraction(std::int64_t matching, std::int64_t total) {
  if (total == 0) return std::nullopt;
  return static_cast<double>(matching) / static_cast<double>(total);
}

// Adds one row per share: dimension, name, count and the count as a fraction of `total`, so 3 of 8
// gives 0.375. The caller chooses the total, and with none the fraction is left empty. `name` gets
// the whole share, so each dimension can word its values in its own way.
template <class Share, class Name>
void share_rows(Sheet& sheet, const std::string& dimension, const std::vector<Share>& shares, std::int64_t total,
                Name name) {
  for (const auto& share : shares) {
    sheet.rows.push_back({Cell::text_or_empty(dimension), Cell::text_or_empty(name(share)), Cell::count(share.count),
                          total > 0 ? Cell::percent(static_cast<double>(share.count) / static_cast<double>(total))
                                    : Cell::empty()});
  }
}

// The lambda holds references to both arguments, so they must outlive it. The callers pass members
// of the labels and use the lambda within the same statement.
template <class E, std::size_t N>
auto optional_name(const std::array<std::string, N>& names, const std::string& missing) {
  return [&names, &missing](const auto& share) -> std::string {
    if (!share.value) return missing;
    return name_of(names, *share.value);
  };
}

// The payment states of the entries priced for the sheets, read from their quotes; another
// entry (one of the comparison period) is priced afresh.
class QuotedSettlements final : public settlement::Settlements {
 public:
  QuotedSettlements(std::span<const ProcedureEntry> entries, std::span<const Priced> priced,
                    const billing::Pricing& pricing)
      : entries_(entries), quotes_(entries.size(), nullptr), pricing_(pricing) {
    // Each priced entry must be an element of `entries`: position gives the list's size for an
    // outsider, which would index past the end. The stored addresses also require that `priced`
    // neither grows nor goes away while this object is in use.
    for (const auto& p : priced) quotes_[position(*p.entry)] = &p.quote;
  }

  domain::payment::Settled of(const ProcedureEntry& entry) const override {
    const std::size_t at = position(entry);
    // Two cases fall through to fresh pricing: an entry of another list, whose position is out of
    // range, and an entry of this list that was not priced, whose slot is null.
    if (at < quotes_.size() && quotes_[at] != nullptr) return billing::settled(entry.content, *quotes_[at]);
    return pricing_.of(entry);
  }

 private:
  // The entry's place in the list; past its end for an entry of another list.
  std::size_t position(const ProcedureEntry& entry) const {
    // std::less orders pointers into different arrays consistently, which the built-in < does not
    // promise. An address before the list is mapped to its size, the same out-of-range answer as
    // one beyond the end.
    return std::less<>()(&entry, entries_.data()) ? entries_.size()
                                                  : static_cast<std::size_t>(&entry - entries_.data());
  }

  std::span<const ProcedureEntry> entries_;
  // Parallel to entries_, with null where no quote was given; the quotes belong to the caller's
  // list.
  std::vector<const billing::ProcedureQuote*> quotes_;
  const billing::Pricing& pricing_;
};

}  // namespace

namespace journal {

// Keeps the order of `priced`; sorting is the caller's task.
Sheet journal(std::span<const Priced> priced, const domain::catalog::CatalogIndex& index,
              const calendar::CalendarDate& today, const ExportLabels& labels) {
  auto sheet = sheet_of(labels.journal, 32, true);
  sheet.rows.reserve(priced.size());
  for (const auto& p : priced) sheet.rows.push_back(journal_row(p, index, today, labels.values));
  return sheet;
}

}  // namespace journal

namespace acts {

// Writes one row per act and repeats the date and the patient's names in each, so that every row
// can be filtered and sorted by itself. An entry without acts adds no row.
Sheet acts(std::span<const Priced> priced, const domain::catalog::CatalogIndex& index, const ExportLabels& labels) {
  const auto& values = labels.values;
  auto sheet = sheet_of(labels.acts, 14, true);
  for (const auto& p : priced) {
    const auto& c = p.entry->content;
    const bool total = p.quote.total.has_value();
    // Acts and quote lines are paired by index, so the loop stops at the shorter list: three acts
    // with two lines give two rows.
    const auto pairs = std::min(c.billing.acts.size(), p.quote.lines.size());
    for (std::size_t i = 0; i < pairs; ++i) {
      const auto& act = c.billing.acts[i];
      const auto& quoted = p.quote.lines[i];
      const auto& line = quoted.line;
      const auto* item = index.get(act.catalog_id);
      // For activity, phase and association the quoted line's value wins, and the coding entered
      // on the act is used only where the line has none.
      const auto activity = line.activity ? line.activity : act.coding.activity;
      const auto phase = line.phase ? line.phase : act.coding.phase;
      const auto association = line.association ? line.association : act.coding.association;
      std::vector<Cell> row;
      row.reserve(14);
      row.push_back(Cell::date(c.surgery_date));
      row.push_back(Cell::text_or_empty(c.patient_last_name));
      row.push_back(Cell::text_or_empty(c.patient_first_name));
      row.push_back(Cell::text_or_empty(quoted.code.value_or("")));
      row.push_back(Cell::text_or_empty(item ? item->label : std::string()));
      row.push_back(activity ? Cell::count(activity->value()) : Cell::empty());
      row.push_back(phase ? Cell::count(*phase) : Cell::empty());
      row.push_back(Cell::text_or_empty(domain::billing::ModifierCode::join(act.coding.modifiers)));
      row.push_back(association ? Cell::count(association->value()) : Cell::empty());
      row.push_back(quoted.side ? Cell::text_or_empty(name_of(values.laterality, *quoted.side)) : Cell::empty());
      // The unit price and the rate need both a total for the whole quote and a price on this
      // line. Without a total, all four pricing cells of the row stay empty, so that a partial sum
      // is not taken for the real one.
      const bool base = total && line.unit_price.has_value();
      row.push_back(base ? Cell::amount(line.unit_price->value) : Cell::empty());
      // The rate is in thousandths and the cell takes a fraction: 500 gives 0.5, shown as 50 %.
      row.push_back(base ? Cell::percent(static_cast<double>(line.rate) / 1000.0) : Cell::empty());
      row.push_back(total ? Cell::amount(line.amount.value) : Cell::empty());
      row.push_back(total ? yes_no(line.priced, values) : Cell::empty());
      sheet.rows.push_back(std::move(row));
    }
  }
  return sheet;
}

}  // namespace acts

namespace statistics {

// Writes a fixed list of indicators, one per row, where the index is the place of the name in
// labels.indicators. With a comparison period each row has four cells, otherwise two.
Sheet summary(const AnalyticsReport& report, const ExportLabels& labels) {
  const bool compared = report.comparison_range.has_value();
  const std::size_t width = compared ? 4 : 2;
  auto sheet = sheet_of(labels.summary, width, false);
  const auto& names = labels.indicators;
  const bool priced = report.finance.profile_set;
  const auto push = [&](std::size_t i, Cell value, Cell comparison, Cell change) {
    std::vector<Cell> row{Cell::text_or_empty(names[i]), std::move(value)};
    // Callers pass the comparison and the change in either case; they are dropped here so that the
    // row keeps the width of the header.
    if (compared) {
      row.push_back(std::move(comparison));
      row.push_back(std::move(change));
    }
    sheet.rows.push_back(std::move(row));
  };
  using Make = Cell (*)(std::optional<std::int64_t>);
  const auto kpi_row = [&](std::size_t i, const Kpi& kpi, Make make) {
    push(i, make(kpi.value), make(kpi.comparison), variation(kpi.value, kpi.comparison));
  };
  // As kpi_row, for indicators whose main figure is an average.
  const auto average_row = [&](std::size_t i, const analytics::AverageKpi& kpi, Make make) {
    push(i, make(kpi.average), make(kpi.comparison), variation(kpi.average, kpi.comparison));
  };
  const auto& c = report.comparison_range;
  push(0, Cell::date(report.range.start), Cell::date(c ? std::optional(c->start) : std::nullopt), Cell::empty());
  push(1, Cell::date(report.range.end), Cell::date(c ? std::optional(c->end) : std::nullopt), Cell::empty());
  kpi_row(2, report.procedures, &Cell::count);
  kpi_row(3, report.over_fee_total, &Cell::amount);
  average_row(4, report.average_over_fee, &Cell::amount);
  // A rate is computed from its counts, for example 6 done of 8 due gives 0.75. Its change cell
  // stays empty, since a relative change of a percentage would be easily misread.
  push(5, Cell::percent(fraction(report.follow_up.done, report.follow_up.due)),
       Cell::percent(report.follow_up.comparison_rate), Cell::empty());
  kpi_row(6, report.duration_total, &Cell::duration);
  average_row(7, report.average_duration, &Cell::duration);
  // Without a billing profile the row is still written, with empty cells, so the sheet lists the
  // same indicators in the same order either way.
  const auto finance_row = [&](std::size_t i, const Kpi& kpi) {
    if (priced) {
      kpi_row(i, kpi, &Cell::amount);
    } else {
      push(i, Cell::empty(), Cell::empty(), Cell::empty());
    }
  };
  finance_row(8, report.finance.ccam);
  finance_row(9, report.finance.revenue);
  finance_row(10, report.finance.net);
  // Goes through kpi_row directly, so the received sum appears even when no profile is set, unlike
  // the finance rows around it.
  kpi_row(11, report.finance.received, &Cell::amount);
  finance_row(12, report.finance.outstanding);
  average_row(13, report.patients.average_age, &Cell::count);
  const auto& complications = report.quality.complications;
  push(14, Cell::percent(fraction(complications.matching, complications.total)),
       Cell::percent(complications.comparison_rate), Cell::empty());
  return sheet;
}

// Lists the dimensions one after another in a single sheet, told apart by the name in the first
// column. Fractions are taken of all procedures in the period, except for the over-fee reasons,
// which have their own total.
Sheet breakdowns(const AnalyticsReport& report, const ExportLabels& labels) {
  const auto& values = labels.values;
  const auto& names = labels.dimensions;
  auto sheet = sheet_of(labels.breakdowns, 4, true);
  const auto total = report.procedures.value;
  const auto category = [&](const CategoryShare& share) -> std::string {
    switch (share.kind) {
      case CategoryKind::value: return share.label;
      case CategoryKind::unspecified: return values.unspecified;
      case CategoryKind::others: return {};
    }
    return {};
  };
  // The collective "others" share is left out because it has no label of its own. The remaining
  // fractions are still taken of all procedures, so they are not scaled up to make good the
  // missing part.
  const auto categories = [&](std::size_t name, const std::vector<CategoryShare>& shares) {
    std::vector<CategoryShare> written;
    for (const auto& share : shares)
      if (share.kind != CategoryKind::others) written.push_back(share);
    share_rows(sheet, names[name], written, total, category);
  };
  // The dimension names in the order the caller sends them.
  enum Name : std::size_t {
    // These values index labels.dimensions, so their order must follow the caller's. The order of
    // the rows is set separately by the calls below, where tags and acts come before the fee
    // brackets.
    kSurgeryType,
    kPathology,
    kLaboratory,
    kFeeBracket,
    kOutcome,
    kSatisfaction,
    kTags,
    kAct,
    kSex,
    kAge,
    kPayment,
    kReason,
    kBeneficiary,
    kAlerts,
  };
  categories(kSurgeryType, report.surgery_types);
  categories(kPathology, report.pathologies);
  categories(kLaboratory, report.laboratories);
  categories(kTags, report.tags);
  categories(kAct, report.acts);
  share_rows(sheet, names[kFeeBracket], report.fee_brackets, total,
             [&](const auto& s) { return name_of(values.fee_bracket, s.value); });
  share_rows(sheet, names[kOutcome], report.outcomes, total,
             optional_name<domain::values::PostOpOutcome>(values.outcome, values.unspecified));
  share_rows(sheet, names[kSatisfaction], report.satisfaction, total,
             optional_name<domain::values::Satisfaction>(values.satisfaction, values.unspecified_feminine));
  share_rows(sheet, names[kSex], report.patients.sexes, total,
             optional_name<domain::values::Sex>(values.sex, values.unspecified));
  share_rows(sheet, names[kAge], report.patients.age_bands, total,
             optional_name<analytics::AgeBand>(values.age_band, values.unspecified));
  // Payment states depend on priced entries, so without a profile the dimension is omitted
  // entirely.
  if (report.finance.profile_set) {
    share_rows(sheet, names[kPayment], report.finance.payments, total,
               [&](const auto& s) { return name_of(values.payment, s.value); });
  }
  // Reasons are measured against the sum of their own counts: 3 and 1 give 75 % and 25 %, however
  // many procedures the period has.
  std::int64_t reasons = 0;
  for (const auto& share : report.quality.reasons) reasons += share.count;
  share_rows(sheet, names[kReason], report.quality.reasons, reasons,
             optional_name<domain::fees::OverFeeReason>(values.over_fee_reason, values.unspecified));
  share_rows(sheet, names[kBeneficiary], report.quality.beneficiaries, total,
             [&](const auto& s) { return name_of(values.beneficiary, s.value); });
  // Same four cells as share_rows, but an alert share is named by its rule.
  for (const auto& share : report.quality.alert_shares) {
    sheet.rows.push_back({Cell::text_or_empty(names[kAlerts]),
                          Cell::text_or_empty(name_of(values.compliance_rule, share.rule)), Cell::count(share.count),
                          total > 0 ? Cell::percent(static_cast<double>(share.count) / static_cast<double>(total))
                                    : Cell::empty()});
  }
  return sheet;
}

Sheet durations(std::span<const analytics::DurationShare> shares, const ExportLabels& labels) {
  auto sheet = sheet_of(labels.durations, 3, true);
  for (const auto& share : shares) {
    sheet.rows.push_back(
        {Cell::text_or_empty(share.label), Cell::duration(share.average), Cell::count(share.count)});
  }
  return sheet;
}

// Writes one row per time bucket, in the order of the report's series. The three comparison
// columns come last, so without a comparison period the header is simply cut from 8 labels to 5.
Sheet trend(const AnalyticsReport& report, const ExportLabels& labels) {
  const bool compared = report.comparison_range.has_value();
  const bool priced = report.finance.profile_set;
  auto sheet = sheet_of(labels.trend, compared ? 8 : 5, false);
  for (const auto& point : report.series) {
    const auto last = analytics::period::bucket_end(point.bucket, report.granularity);
    // The first and last buckets may reach beyond the requested period, so their dates are clamped
    // to it. For a bucket of 1 to 31 March and a period starting on 10 March, the row starts on
    // the 10th.
    std::vector<Cell> row{Cell::date(std::max(point.bucket, report.range.start)),
                          Cell::date(std::min(last, report.range.end)), Cell::count(point.procedures),
                          Cell::amount(point.over_fee), priced ? Cell::amount(point.ccam) : Cell::empty()};
    if (compared) {
      row.push_back(Cell::count(point.comparison_procedures));
      row.push_back(Cell::amount(point.comparison_over_fee));
      row.push_back(priced ? Cell::amount(point.comparison_ccam) : Cell::empty());
    }
    sheet.rows.push_back(std::move(row));
  }
  return sheet;
}

}  // namespace statistics

ProcedureLogResult<std::vector<std::uint8_t>> ExportService::export_file(const ExportRequest& request,
                                                                         const ExportLabels& labels) const {
  // Refused before any repository is read.
  if (edition_ == Edition::mobile) return result::unexpected(ProcedureLogError::of(ProcedureLogError::Kind::DesktopOnly));
  // A CSV file holds a single sheet, so it is always the journal, and the choice of sheets in the
  // request counts for XLSX only.
  const bool journal = request.xlsx ? request.journal : true;
  const bool acts = request.xlsx && request.acts;
  const bool statistics = request.xlsx && request.statistics;
  if (!journal && !acts && !statistics) return result::unexpected(ProcedureLogError(exports::ExportError::nothing_selected()));

  // Read once, so that the follow-up states of the journal and of the statistics refer to the same
  // day.
  const auto today = clock_->today();
  // The selected and priced lists hold pointers to these entries, and QuotedSettlements finds
  // quotes by address, so the list must stay in place until the last sheet is built.
  RESULT_TRY(const domain::repository::EntryList entries, procedures_->all());
  RESULT_TRY(const domain::repository::ItemList items, catalogs_->all());
  const domain::catalog::CatalogIndex index(*items);
  const auto& range = request.range;

  // May be empty: the export then goes on, and the statistics leave out the figures that need a
  // profile.
  RESULT_TRY(const std::optional<domain::profile::BillingProfile> profile, profile_->get());
  const billing::Pricing pricing(index, *reference_, profile);
  std::vector<Sheet> sheets;
  std::vector<Priced> priced;
  // When only the statistics are asked for, `priced` stays empty and QuotedSettlements prices each
  // entry as it is needed.
  if (journal || acts) {
    auto selected = analytics::report::select(*entries, range.start, range.end);
    // Sorts by surgery date, then by creation time. Stable sorting keeps entries equal in both in
    // the order they were selected, so the same data gives the same file.
    std::stable_sort(selected.begin(), selected.end(), [](const ProcedureEntry* a, const ProcedureEntry* b) {
      if (a->content.surgery_date != b->content.surgery_date) return a->content.surgery_date < b->content.surgery_date;
      return a->created_at < b->created_at;
    });
    priced.reserve(selected.size());
    for (const auto* entry : selected) priced.push_back({pricing.quote(entry->content), entry});
    if (journal) sheets.push_back(journal::journal(priced, index, today, labels));
    if (acts) sheets.push_back(acts::acts(priced, index, labels));
  }
  if (statistics) {
    // Only the statistics use the schedule, so a failure to read it cannot stop an export of the
    // journal or the acts alone.
    RESULT_TRY(const domain::redevance::RedevanceSchedule schedule, profile_->redevance());
    // The entries the sheets priced are not priced again.
    const QuotedSettlements settlements(*entries, priced, pricing);
    const analytics::PricingContext context{settlements, schedule, profile.has_value()};
    const analytics::AnalyticsRequest asked{range, request.comparison, {}, true};
    const auto report = analytics::report::build_report(*entries, index, asked, today, context);
    sheets.push_back(statistics::summary(report, labels));
    sheets.push_back(statistics::breakdowns(report, labels));
    sheets.push_back(statistics::durations(report.durations, labels));
    sheets.push_back(statistics::trend(report, labels));
  }
  auto bytes = exports::render(std::move(sheets), request.xlsx, labels.decimal_separator, labels.date_format);
  // Wraps the renderer's error as kind Export, which keeps its own message.
  if (!bytes) return result::unexpected(ProcedureLogError(std::move(bytes).error()));
  return std::move(*bytes);
}

// Uses the same selection as the export, so the procedure count matches the journal's rows. Acts
// are counted from the entries' billing without pricing, and the edition is not checked, so a
// phone or tablet can ask for it too.
ProcedureLogResult<ExportPreview> ExportService::preview(const calendar::CalendarDate& first,
                                                         const calendar::CalendarDate& last) const {
  RESULT_TRY(const domain::repository::EntryList entries, procedures_->all());
  ExportPreview out;
  for (const auto* entry : analytics::report::select(*entries, first, last)) {
    ++out.procedures;
    out.acts += static_cast<std::uint32_t>(entry->content.billing.acts.size());
  }
  return out;
}

}  // namespace procedure_log::application::procedure_export
