/*
 * Selects and prices journal entries, then computes the figures and charts of the analytics
 * report. Valuation::select goes first: it filters through report::select, asks the settlements
 * for amounts and findings, and applies payment filters once the status is known. build_report
 * runs it for the range and, if there is one, for the comparison range, and derives the rest from
 * these two lists. The results point into the caller's entries, which must outlive them. Money is
 * in cents and sticks at the 64-bit limits instead of wrapping. A missing value stays distinct
 * from zero throughout.
 */
#include "modules/procedure_log/application/analytics/report.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "foundation/text/fold.h"
#include "modules/procedure_log/application/billing/pricing.h"

namespace procedure_log::application::analytics {

namespace {

using billing::saturating_add;
using domain::compliance::RuleId;
using domain::compliance::Severity;
using domain::values::PostOpOutcome;
using domain::values::Satisfaction;
using domain::values::Sex;

// Subtraction overflows only when the signs differ, so the sign of b tells which limit was passed:
// taking away a negative number goes above the maximum, anything else below the minimum.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// Gives enum values the form in which a cross filter stores its code. An unset value stays unset,
// so it equals a filter without a code.
template <class E>
std::optional<std::uint8_t> code_of(const std::optional<E>& v) {
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

// Asks for the status as of the day of surgery, so the answer does not change with today's date.
bool has_follow_up(const ProcedureEntry& entry) {
  return entry.content.follow_up_status(entry.content.surgery_date) == domain::entry::FollowUpStatus::completed;
}

// No value for an empty total, which avoids the division by zero and keeps "nothing to measure"
// apart from 0%.
std::optional<double> rate(std::int64_t matching, std::int64_t total) {
  if (total <= 0) return std::nullopt;
  return static_cast<double>(matching) / static_cast<double>(total);
}

// Adding half the count before dividing rounds halves up for sums that are not negative: 10 over 4
// is (10 + 2) / 4 = 3.
std::optional<std::int64_t> rounded_average(std::int64_t sum, std::int64_t count) {
  if (count <= 0) return std::nullopt;
  return saturating_add(sum, count / 2) / count;
}

std::vector<const ProcedureEntry*> entries_of(std::span<const Valued> valued) {
  std::vector<const ProcedureEntry*> out;
  out.reserve(valued.size());
  for (const auto& v : valued) out.push_back(v.entry);
  return out;
}

// Sorts by a primary key (higher first), then folded label byte by byte, then id bytes.
struct Ranked {
  std::int64_t key = 0;
  std::string folded;
  uuid::Uuid id;
  // Ids settle equal keys and labels, so the order does not depend on how the entries were listed.
  bool operator<(const Ranked& other) const {
    if (key != other.key) return key > other.key;
    if (folded != other.folded) return folded < other.folded;
    return id < other.id;
  }
};

// An id that the index does not know gets an empty label and is still counted.
std::string label_of(const domain::catalog::CatalogIndex& index, const uuid::Uuid& id) {
  const auto* item = index.get(id);
  return item ? item->label : std::string();
}

// Counts entries per listed value, in the order of the array and with zeros kept, so a chart has
// the same rows whatever the data. Entries whose value is not listed are left out; an array ends
// with nullopt when entries without a value need a row.
template <class V, std::size_t N, class Key>
std::vector<Share<V>> fixed_counts(const V (&order)[N], std::span<const ProcedureEntry* const> entries, Key key) {
  std::vector<Share<V>> out;
  for (const auto& v : order) out.push_back({v, 0});
  for (const auto* entry : entries) {
    const auto value = key(*entry);
    for (auto& share : out) {
      if (share.value == value) {
        ++share.count;
        break;
      }
    }
  }
  return out;
}

// Averages the duration per surgery type. An entry with two types adds its full duration to both:
// 90 minutes count as 90 for each and are not split. Entries without a duration take no part.
std::vector<DurationShare> duration_shares(std::span<const ProcedureEntry* const> entries,
                                           const domain::catalog::CatalogIndex& index, bool all_values) {
  struct Sum {
    std::int64_t minutes = 0;
    std::int64_t count = 0;
  };
  std::unordered_map<uuid::Uuid, Sum, domain::catalog::CatalogIndex::IdHash> sums;
  std::vector<uuid::Uuid> order;
  for (const auto* entry : entries) {
    const auto& duration = entry->content.clinical.duration;
    if (!duration) continue;
    for (const auto& type : entry->content.clinical.surgery_type_ids()) {
      auto [at, fresh] = sums.try_emplace(type);
      if (fresh) order.push_back(type);
      at->second.minutes += duration->minutes();
      ++at->second.count;
    }
  }
  std::vector<std::pair<Ranked, DurationShare>> ranked;
  ranked.reserve(order.size());
  for (const auto& id : order) {
    const auto& sum = sums[id];
    DurationShare share{id, label_of(index, id), rounded_average(sum.minutes, sum.count).value_or(0), sum.count};
    // The folded label is computed while the share still owns its text, before the share is moved
    // into the pair.
    ranked.push_back({Ranked{share.average, foundation::text::fold(share.label), id}, std::move(share)});
  }
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Only the eight longest averages stay. Unlike counts, averages cannot be added into a row for
  // the others, so the rest is dropped.
  if (!all_values && ranked.size() > 8) ranked.resize(8);
  std::vector<DurationShare> out;
  out.reserve(ranked.size());
  for (auto& [rank, share] : ranked) out.push_back(std::move(share));
  return out;
}

// Entries whose age is unknown weigh neither on the sum nor on the count.
std::optional<std::int64_t> average_age(std::span<const ProcedureEntry* const> entries) {
  std::int64_t sum = 0;
  std::int64_t n = 0;
  for (const auto* entry : entries) {
    if (const auto age = age_at_surgery(*entry)) {
      sum += *age;
      ++n;
    }
  }
  return rounded_average(sum, n);
}

// A number of entries and how many of them match. Also used by estimates(), where it has nothing
// to do with complications.
struct Complications {
  std::int64_t total = 0;
  std::int64_t matching = 0;
};

Complications complications(std::span<const ProcedureEntry* const> entries) {
  Complications out;
  for (const auto* entry : entries) {
    const auto& outcome = entry->content.follow_up.post_op_outcome;
    // Without a recorded outcome the entry leaves the total too, so the rate covers known outcomes
    // only.
    if (!outcome) continue;
    ++out.total;
    if (*outcome == PostOpOutcome::complications) ++out.matching;
  }
  return out;
}

// The total counts entries that carry a written_estimate finding, and the matching ones are those
// where it is mere information. Entries to which the rule gave no finding are not in the total.
Complications estimates(std::span<const Valued> valued) {
  Complications out;
  for (const auto& v : valued) {
    const auto at = std::find_if(v.findings.begin(), v.findings.end(),
                                 [](const auto& f) { return f.rule == RuleId::written_estimate; });
    if (at == v.findings.end()) continue;
    ++out.total;
    if (at->severity == Severity::info) ++out.matching;
  }
  return out;
}

// Relies on Severity being declared from the mildest to the gravest value.
bool alerting(const domain::compliance::Finding& finding) { return finding.severity >= Severity::warning; }

// Counts entries and not findings: three warnings on one entry make 1.
std::int64_t alert_count(std::span<const Valued> valued) {
  return std::count_if(valued.begin(), valued.end(),
                       [](const Valued& v) { return std::any_of(v.findings.begin(), v.findings.end(), alerting); });
}

// Counts the entries concerned by each rule and shows the highest severity met among them. Within
// one entry the first alerting finding of a rule stands for that rule, so repeats do not raise the
// count.
std::vector<AlertShare> alert_shares(std::span<const Valued> valued) {
  std::vector<AlertShare> out;
  for (const auto& v : valued) {
    std::vector<RuleId> seen;
    for (const auto& finding : v.findings) {
      if (!alerting(finding)) continue;
      if (std::find(seen.begin(), seen.end(), finding.rule) != seen.end()) continue;
      seen.push_back(finding.rule);
      const auto at = std::find_if(out.begin(), out.end(), [&](const auto& s) { return s.rule == finding.rule; });
      if (at == out.end()) {
        out.push_back({finding.rule, finding.severity, 1});
      } else {
        ++at->count;
        at->severity = std::max(at->severity, finding.severity);
      }
    }
  }
  // Gravest first, then most frequent. The stable sort leaves full ties in the order in which the
  // rules were met.
  std::stable_sort(out.begin(), out.end(), [](const AlertShare& a, const AlertShare& b) {
    if (a.severity != b.severity) return a.severity > b.severity;
    return a.count > b.count;
  });
  return out;
}

struct Money {
  std::int64_t revenue = 0;
  std::int64_t ccam = 0;
  std::int64_t net = 0;
  std::int64_t received = 0;
  std::int64_t outstanding = 0;
};

// Revenue is CCAM plus over-fee, and net is revenue less the clinic fee: 26,000 and 8,000 with a
// fee of 2,600 give 34,000 and 31,400. Each step saturates, as a plain sum of extreme amounts
// would overflow, which is undefined for signed integers.
Money money_of(std::span<const Valued> valued) {
  Money out;
  for (const auto& v : valued) {
    const auto fees = saturating_add(v.ccam, v.over_fee);
    out.revenue = saturating_add(out.revenue, fees);
    out.ccam = saturating_add(out.ccam, v.ccam);
    out.net = saturating_add(out.net, saturating_sub(fees, v.redevance));
    out.received = saturating_add(out.received, v.received);
    out.outstanding = saturating_add(out.outstanding, v.outstanding);
  }
  return out;
}

Kpi kpi(std::int64_t value, const std::optional<std::int64_t>& comparison) { return {value, comparison}; }

// Applies the figure only when there is a comparison set, so a report without comparison shows no
// value instead of 0.
template <class T, class F>
std::optional<std::int64_t> of_comparison(const std::optional<T>& comparison, F figure) {
  if (!comparison) return std::nullopt;
  return figure(*comparison);
}

}  // namespace

// With a known CCAM amount the money received is compared with the fees: 26,000 out of 34,000 is
// partial. Without one there is nothing to compare with, so receipts alone make the entry partial
// at most. A settled entry is paid whatever was received.
PaymentStatus payment_status(const domain::payment::PaymentSummary& summary) {
  const auto expected = saturating_add(summary.ccam.value_or(0), summary.over_fee);
  if (summary.ccam && !summary.settled) {
    // The test above zero keeps an entry with no fees and no receipts unpaid, although 0 >= 0
    // holds.
    if (summary.received > 0 && summary.received >= expected) return PaymentStatus::paid;
    return summary.received > 0 ? PaymentStatus::partial : PaymentStatus::unpaid;
  }
  if (summary.settled) return PaymentStatus::paid;
  return summary.received > 0 ? PaymentStatus::partial : PaymentStatus::unpaid;
}

// Lower bounds belong to their bracket: 5,000 cents is from_50_to_100 and 4,999 is under_50. A
// missing over-fee has its own bracket, apart from a recorded zero.
FeeBracket fee_bracket(const ProcedureEntry& entry) {
  const auto& over_fee = entry.content.billing.over_fee;
  if (!over_fee) return FeeBracket::not_recorded;
  const auto cents = over_fee->cents();
  if (cents == 0) return FeeBracket::zero;
  if (cents < 5'000) return FeeBracket::under_50;
  if (cents < 10'000) return FeeBracket::from_50_to_100;
  if (cents < 20'000) return FeeBracket::from_100_to_200;
  return FeeBracket::from_200;
}

std::optional<std::int64_t> age_at_surgery(const ProcedureEntry& entry) {
  const auto& birth = entry.content.patient_birth_date;
  if (!birth) return std::nullopt;
  const auto& surgery = entry.content.surgery_date;
  std::int64_t age = std::int64_t{surgery.year()} - birth->year();
  // Takes a year off while the birthday is still to come: born on 20 August 1980 and operated on
  // 15 March 2024 gives 44 - 1 = 43. Comparing month and day as a pair avoids counting days across
  // leap years.
  if (std::pair(surgery.month(), surgery.day()) < std::pair(birth->month(), birth->day())) --age;
  // A birth date after the surgery gives no age instead of a negative one.
  if (age < 0) return std::nullopt;
  return age;
}

std::optional<AgeBand> age_band(const ProcedureEntry& entry) {
  const auto age = age_at_surgery(entry);
  if (!age) return std::nullopt;
  // Upper bounds are excluded, so a patient of exactly 18 goes to the next band.
  if (*age < 18) return AgeBand::under_18;
  if (*age < 40) return AgeBand::from_18_to_39;
  if (*age < 60) return AgeBand::from_40_to_59;
  if (*age < 75) return AgeBand::from_60_to_74;
  return AgeBand::from_75;
}

// Tests one filter against one entry. A filter without an item or a code selects the entries where
// that field is empty, which is how the unspecified row of a chart can be used as a filter.
bool CrossFilter::matches(const ProcedureEntry& entry) const {
  const auto& content = entry.content;
  switch (dimension_) {
    case FilterDimension::surgery_type:
    case FilterDimension::pathology:
    case FilterDimension::laboratory:
    case FilterDimension::tag:
    case FilterDimension::act: {
      const auto values = report::category_values(entry, dimension_);
      if (!item_) return values.empty();
      return std::find(values.begin(), values.end(), *item_) != values.end();
    }
    case FilterDimension::satisfaction: return code_of(content.follow_up.satisfaction) == code_;
    case FilterDimension::outcome: return code_of(content.follow_up.post_op_outcome) == code_;
    case FilterDimension::fee_bracket: return code_of(std::optional(analytics::fee_bracket(entry))) == code_;
    case FilterDimension::sex: return code_of(content.patient_sex) == code_;
    case FilterDimension::age_band: return code_of(analytics::age_band(entry)) == code_;
    // The status depends on pricing, which an entry does not carry. Valuation::select tests it
    // after computing the amounts, so report::select on its own lets payment filters through.
    case FilterDimension::payment: return true;
  }
  return true;
}

// Sums and counts are kept side by side so that averages are taken over the entries that have the
// value and not over all procedures.
Totals Totals::of(std::span<const ProcedureEntry* const> entries, const calendar::CalendarDate& today) {
  Totals t;
  for (const auto* entry : entries) {
    const auto& content = entry->content;
    ++t.procedures;
    if (const auto& fee = content.billing.over_fee) {
      t.over_fee_sum = saturating_add(t.over_fee_sum, fee->cents());
      ++t.over_fee_count;
    }
    if (const auto& duration = content.clinical.duration) {
      t.duration_sum += duration->minutes();
      ++t.duration_count;
    }
    // A follow-up done early is not counted before it is due. Done therefore stays within due, and
    // their ratio cannot pass 1. A surgery after today gives a negative number of days and is not
    // due.
    if (calendar::days_between(content.surgery_date, today) >= domain::entry::kFollowUpDays) {
      ++t.follow_up_due;
      if (has_follow_up(*entry)) ++t.follow_up_done;
    }
  }
  return t;
}

namespace report {

// Keeps entries that are not deleted, lie between the two dates, both included, and pass all the
// filters; without filters the dates alone decide. The pointers refer to the caller's span and
// follow its order.
std::vector<const ProcedureEntry*> select(std::span<const ProcedureEntry> entries, const calendar::CalendarDate& first,
                                          const calendar::CalendarDate& last, std::span<const CrossFilter> filters) {
  std::vector<const ProcedureEntry*> out;
  for (const auto& entry : entries) {
    if (entry.deleted_at) continue;
    const auto& date = entry.content.surgery_date;
    if (date < first || last < date) continue;
    if (std::all_of(filters.begin(), filters.end(), [&](const CrossFilter& f) { return f.matches(entry); })) {
      out.push_back(&entry);
    }
  }
  return out;
}

// An entry can hold several values. Filters and charts both read them here, so a click on a chart
// row selects the entries counted in it.
std::vector<uuid::Uuid> category_values(const ProcedureEntry& entry, FilterDimension dimension) {
  const auto& content = entry.content;
  switch (dimension) {
    case FilterDimension::surgery_type: return content.clinical.surgery_type_ids();
    case FilterDimension::pathology: return content.clinical.pathology_ids;
    case FilterDimension::laboratory:
      if (content.clinical.laboratory_id) return {*content.clinical.laboratory_id};
      return {};
    case FilterDimension::tag: return content.tag_ids;
    case FilterDimension::act: {
      std::vector<uuid::Uuid> out;
      for (const auto& act : content.billing.acts) {
        // An act billed twice on one entry is listed once, so the shares count entries and not
        // lines of billing.
        if (std::find(out.begin(), out.end(), act.catalog_id) == out.end()) out.push_back(act.catalog_id);
      }
      return out;
    }
    // The other dimensions hold no catalog ids; matches() reads those fields directly.
    default: return {};
  }
}

// Counts entries per catalog value, most frequent first. An entry with two tags counts under both,
// so the shares may add up to more than the number of entries. With shorten set, only the first
// `limit` values keep their own row.
std::vector<CategoryShare> category_shares(std::span<const ProcedureEntry* const> entries,
                                           const domain::catalog::CatalogIndex& index, FilterDimension dimension,
                                           bool shorten, std::size_t limit) {
  std::unordered_map<uuid::Uuid, std::int64_t, domain::catalog::CatalogIndex::IdHash> counts;
  std::vector<uuid::Uuid> order;
  std::int64_t unspecified = 0;
  for (const auto* entry : entries) {
    const auto values = category_values(*entry, dimension);
    if (values.empty()) ++unspecified;
    for (const auto& id : values) {
      auto [at, fresh] = counts.try_emplace(id, 0);
      if (fresh) order.push_back(id);
      ++at->second;
    }
  }
  std::vector<std::pair<Ranked, CategoryShare>> ranked;
  ranked.reserve(order.size());
  for (const auto& id : order) {
    CategoryShare share{CategoryKind::value, id, label_of(index, id), counts[id]};
    ranked.push_back({Ranked{share.count, foundation::text::fold(share.label), id}, std::move(share)});
  }
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::int64_t others = 0;
  // The tail is added up before it is cut. With a limit of 8 and ten values, the last two at 2 and
  // 1 give an others row of 3.
  if (shorten && ranked.size() > limit) {
    for (auto it = ranked.begin() + static_cast<std::ptrdiff_t>(limit); it != ranked.end(); ++it) {
      others += it->second.count;
    }
    ranked.resize(limit);
  }
  std::vector<CategoryShare> out;
  // Room for the two closing rows, which are added only when they are above zero. They carry no id
  // or label, so their kind alone tells them apart.
  out.reserve(ranked.size() + 2);
  for (auto& [rank, share] : ranked) out.push_back(std::move(share));
  if (others > 0) out.push_back({CategoryKind::others, {}, {}, others});
  if (unspecified > 0) out.push_back({CategoryKind::unspecified, {}, {}, unspecified});
  return out;
}

// Makes a point for each bucket of the range first, then adds the entries, so a week without
// surgery shows as zero and leaves no gap.
std::vector<SeriesPoint> aggregate(std::span<const Valued> valued, const calendar::CalendarDate& start,
                                   const calendar::CalendarDate& end, Granularity granularity) {
  const auto firsts = period::buckets(start, end, granularity);
  std::vector<SeriesPoint> out;
  out.reserve(firsts.size());
  for (const auto& first : firsts) {
    SeriesPoint point;
    point.bucket = first;
    out.push_back(point);
  }
  for (const auto& v : valued) {
    const auto first = period::bucket_start(v.entry->content.surgery_date, granularity);
    // The bucket dates are ascending, as the binary search needs. An entry whose bucket is not
    // among them is skipped, not put in a neighbouring one.
    const auto at = std::lower_bound(firsts.begin(), firsts.end(), first);
    if (at == firsts.end() || *at != first) continue;
    auto& point = out[static_cast<std::size_t>(at - firsts.begin())];
    ++point.procedures;
    point.over_fee = saturating_add(point.over_fee, v.over_fee);
    point.ccam = saturating_add(point.ccam, v.ccam);
  }
  return out;
}

// Prices the entries of the range and of the comparison range once each and reuses those lists.
// Names ending in _c belong to the comparison and stay empty when there is none. Charts describe
// the main range; the comparison only feeds the key figures, the rates and the series.
AnalyticsReport build_report(std::span<const ProcedureEntry> entries, const domain::catalog::CatalogIndex& index,
                             const AnalyticsRequest& request, const calendar::CalendarDate& today,
                             const PricingContext& pricing) {
  const auto& range = request.range;
  const auto valued = Valuation::select(pricing, entries, range.start, range.end, request.filters);
  const auto selected = entries_of(valued);

  AnalyticsReport out;
  out.range = range;
  out.comparison_range = period::comparison_range(range.start, range.end, request.comparison);
  out.granularity = period::granularity_for(range.start, range.end);

  std::optional<std::vector<Valued>> valued_c;
  std::optional<std::vector<const ProcedureEntry*>> selected_c;
  std::optional<Totals> totals_c;
  if (const auto& c = out.comparison_range) {
    // The same filters apply to both ranges, otherwise the two figures would not measure the same
    // thing.
    valued_c = Valuation::select(pricing, entries, c->start, c->end, request.filters);
    selected_c = entries_of(*valued_c);
    totals_c = Totals::of(*selected_c, today);
  }
  const auto totals = Totals::of(selected, today);

  out.procedures = kpi(totals.procedures, of_comparison(totals_c, [](const Totals& t) { return t.procedures; }));
  out.over_fee_total =
      kpi(totals.over_fee_sum, of_comparison(totals_c, [](const Totals& t) { return t.over_fee_sum; }));
  // This average drops the fraction, so 100 over 3 gives 33 and 200 over 3 gives 66, while
  // rounded_average would give 67 for the latter.
  const auto truncated = [](const Totals& t) -> std::optional<std::int64_t> {
    if (t.over_fee_count == 0) return std::nullopt;
    return t.over_fee_sum / t.over_fee_count;
  };
  out.average_over_fee = {truncated(totals), totals_c ? truncated(*totals_c) : std::nullopt};
  out.follow_up = {totals.follow_up_due, totals.follow_up_done,
                   totals_c ? rate(totals_c->follow_up_done, totals_c->follow_up_due) : std::nullopt};
  out.duration_total =
      kpi(totals.duration_sum, of_comparison(totals_c, [](const Totals& t) { return t.duration_sum; }));
  out.average_duration = {rounded_average(totals.duration_sum, totals.duration_count),
                          totals_c ? rounded_average(totals_c->duration_sum, totals_c->duration_count)
                                   : std::nullopt};

  const bool shorten = !request.all_values;
  out.surgery_types = category_shares(selected, index, FilterDimension::surgery_type, shorten, 8);
  out.pathologies = category_shares(selected, index, FilterDimension::pathology, shorten, 8);
  out.laboratories = category_shares(selected, index, FilterDimension::laboratory, shorten, 6);
  out.tags = category_shares(selected, index, FilterDimension::tag, shorten, 8);
  out.acts = category_shares(selected, index, FilterDimension::act, shorten, 8);
  out.durations = duration_shares(selected, index, request.all_values);

  // The order of these arrays is the order of the rows in the report. A closing nullopt gives a
  // row to entries where the field is empty.
  static constexpr std::optional<PostOpOutcome> kOutcomes[] = {PostOpOutcome::uneventful,
                                                               PostOpOutcome::complications, std::nullopt};
  static constexpr std::optional<Satisfaction> kSatisfactions[] = {
      Satisfaction::very_dissatisfied, Satisfaction::dissatisfied,   Satisfaction::neutral,
      Satisfaction::satisfied,         Satisfaction::very_satisfied, std::nullopt};
  static constexpr FeeBracket kBrackets[] = {FeeBracket::zero,           FeeBracket::under_50,
                                             FeeBracket::from_50_to_100, FeeBracket::from_100_to_200,
                                             FeeBracket::from_200,       FeeBracket::not_recorded};
  static constexpr std::optional<Sex> kSexes[] = {Sex::male, Sex::female, std::nullopt};
  static constexpr std::optional<AgeBand> kBands[] = {AgeBand::under_18,     AgeBand::from_18_to_39,
                                                      AgeBand::from_40_to_59, AgeBand::from_60_to_74,
                                                      AgeBand::from_75,       std::nullopt};
  using domain::fees::Beneficiary;
  using domain::fees::OverFeeReason;
  static constexpr std::optional<OverFeeReason> kReasons[] = {
      OverFeeReason::patient_requirement, OverFeeReason::outside_care_pathway, OverFeeReason::free_fees,
      std::nullopt};
  // No row for an empty value here, as the beneficiary is compared as a plain value.
  static constexpr Beneficiary kBeneficiaries[] = {Beneficiary::standard, Beneficiary::c2s, Beneficiary::ame};
  static constexpr PaymentStatus kStatuses[] = {PaymentStatus::unpaid, PaymentStatus::partial, PaymentStatus::paid};

  out.outcomes = fixed_counts(kOutcomes, selected, [](const auto& e) { return e.content.follow_up.post_op_outcome; });
  out.satisfaction =
      fixed_counts(kSatisfactions, selected, [](const auto& e) { return e.content.follow_up.satisfaction; });
  out.fee_brackets = fixed_counts(kBrackets, selected, [](const auto& e) { return fee_bracket(e); });

  // Finance.
  const auto money = money_of(valued);
  const auto money_c = valued_c ? std::optional(money_of(*valued_c)) : std::nullopt;
  auto& finance = out.finance;
  finance.profile_set = pricing.profile_set;
  finance.revenue = kpi(money.revenue, of_comparison(money_c, [](const Money& m) { return m.revenue; }));
  finance.ccam = kpi(money.ccam, of_comparison(money_c, [](const Money& m) { return m.ccam; }));
  finance.net = kpi(money.net, of_comparison(money_c, [](const Money& m) { return m.net; }));
  finance.received = kpi(money.received, of_comparison(money_c, [](const Money& m) { return m.received; }));
  finance.outstanding =
      kpi(money.outstanding, of_comparison(money_c, [](const Money& m) { return m.outstanding; }));
  for (const auto& v : valued) {
    if (v.outstanding > 0) ++finance.outstanding_count;
    if (v.unknown_tariff) ++finance.unknown_tariff_count;
  }
  // Rows are made in the order of kStatuses and then found by the numeric value of the status. The
  // array must therefore follow the enumerators from 0; a new status added to the enum alone would
  // index past the end.
  for (const auto status : kStatuses) finance.payments.push_back({status, 0});
  for (const auto& v : valued) ++finance.payments[static_cast<std::size_t>(v.status)].count;

  // Patients.
  out.patients.average_age = {average_age(selected), selected_c ? average_age(*selected_c) : std::nullopt};
  out.patients.sexes = fixed_counts(kSexes, selected, [](const auto& e) { return e.content.patient_sex; });
  out.patients.age_bands = fixed_counts(kBands, selected, [](const auto& e) { return age_band(e); });

  // Quality.
  auto& quality = out.quality;
  const auto comp = complications(selected);
  quality.complications = {comp.total, comp.matching, std::nullopt};
  if (selected_c) {
    const auto c = complications(*selected_c);
    quality.complications.comparison_rate = rate(c.matching, c.total);
  }
  const auto est = estimates(valued);
  quality.estimates = {est.total, est.matching, std::nullopt};
  if (valued_c) {
    const auto c = estimates(*valued_c);
    quality.estimates.comparison_rate = rate(c.matching, c.total);
  }
  quality.alerts = {alert_count(valued), valued_c ? std::optional(alert_count(*valued_c)) : std::nullopt};
  quality.alert_shares = alert_shares(valued);
  // Reasons are asked only of entries with an over-fee above zero. The empty reason then means an
  // over-fee left unexplained, and not an entry that had none.
  std::vector<const ProcedureEntry*> with_over_fee;
  for (const auto* e : selected) {
    const auto& fee = e->content.billing.over_fee;
    if (fee && fee->cents() > 0) with_over_fee.push_back(e);
  }
  quality.reasons =
      fixed_counts(kReasons, with_over_fee, [](const auto& e) { return e.content.billing.over_fee_reason; });
  quality.beneficiaries =
      fixed_counts(kBeneficiaries, selected, [](const auto& e) { return e.content.billing.beneficiary; });

  // Series; a shorter comparison series counts 0 for its missing points.
  out.series = aggregate(valued, range.start, range.end, out.granularity);
  if (const auto& c = out.comparison_range) {
    // Uses the granularity of the main range, even if the comparison range alone would call for
    // another, so that points can be paired by position: the third week is set against the third
    // week, whatever the dates.
    const auto previous = aggregate(*valued_c, c->start, c->end, out.granularity);
    // Follows the length of the main series, so extra points of a longer comparison are left out.
    for (std::size_t i = 0; i < out.series.size(); ++i) {
      auto& point = out.series[i];
      const bool held = i < previous.size();
      point.comparison_procedures = held ? previous[i].procedures : 0;
      point.comparison_over_fee = held ? previous[i].over_fee : 0;
      point.comparison_ccam = held ? previous[i].ccam : 0;
    }
  }
  return out;
}

}  // namespace report

// The single place where an entry gets its amounts, status and findings; the report's financial,
// alert and series figures all come from here. It runs in two stages because a payment filter can
// only be tested on a priced entry.
std::vector<Valued> Valuation::select(const PricingContext& pricing, std::span<const ProcedureEntry> entries,
                                      const calendar::CalendarDate& start, const calendar::CalendarDate& end,
                                      std::span<const CrossFilter> filters) {
  std::vector<PaymentStatus> wanted;
  for (const auto& filter : filters) {
    // A payment filter without a code restricts nothing.
    if (filter.dimension() == FilterDimension::payment && filter.value_code()) {
      wanted.push_back(static_cast<PaymentStatus>(*filter.value_code()));
    }
  }
  std::vector<Valued> out;
  for (const auto* entry : report::select(entries, start, end, filters)) {
    // A local that is not const, so its findings can be moved out below. `summary` refers to
    // another member and stays valid after that move.
    auto settled = pricing.settlements.of(*entry);
    const auto& summary = settled.payment;
    Valued v;
    v.ccam = summary.ccam.value_or(0);
    v.over_fee = summary.over_fee;
    v.received = summary.received;
    // Due only when the CCAM amount is known and the entry is not settled: 34,000 less 26,000
    // received leaves 8,000. The floor at 0 keeps an overpayment from lowering the sum of the
    // others.
    v.outstanding = summary.ccam && !summary.settled
                        ? std::max<std::int64_t>(saturating_sub(saturating_add(v.ccam, v.over_fee), v.received), 0)
                        : 0;
    v.status = payment_status(summary);
    // The rate is that of the day of surgery and applies to CCAM alone: 7.5% of 71,000 is 5,325,
    // whatever the over-fee.
    v.redevance = pricing.schedule.rate_on(entry->content.surgery_date).of(v.ccam);
    v.unknown_tariff = settled.unknown_tariff;
    v.findings = std::move(settled.findings);
    v.entry = entry;
    // All the wanted statuses must match, so filters for two different statuses select nothing. An
    // empty list lets the entry through.
    if (std::all_of(wanted.begin(), wanted.end(), [&](PaymentStatus s) { return s == v.status; })) {
      out.push_back(std::move(v));
    }
  }
  return out;
}

}  // namespace procedure_log::application::analytics
