/*
 * Converts the dashboard's period and cross filters into an application request, and the
 * application's report into the client's record. A request is checked range first and then filter
 * by filter, the first failure ending it. On the way out, relative changes and rates are computed
 * here from the raw figures, while averages and comparison rates are passed on as they come.
 * Enumerations cross by number and most plain counts are cut to 32 bits, so both sides must keep
 * their value lists aligned. Other areas reuse the range conversions.
 */
#include "interop/analytics/analytics.h"

#include "interop/errors/errors.h"
#include "interop/procedure_log/procedure_log.h"

namespace interop::analytics {

namespace {

namespace domain = ::procedure_log::domain;
using api::CoreErrorCode;

// Both sides list these enumerations' values in the same order.
template <class To, class From>
To same_order(From value) {
  // The number is carried over unchecked: a value inserted in only one of the two lists would
  // silently shift the meaning of those after it.
  return static_cast<To>(static_cast<int>(value));
}
template <class To, class From>
std::optional<To> same_order(const std::optional<From>& value) {
  // An absent value stays absent and is never turned into the first value of the list.
  if (!value) return std::nullopt;
  return same_order<To>(*value);
}

// The report's counts cross with their low 32 bits.
std::uint32_t low32(std::int64_t count) { return static_cast<std::uint32_t>(count); }

// The share as a fraction, not a percentage: 3 of 4 gives 0.75. A whole of 0 has no rate, which
// keeps "nothing to measure" apart from a rate of 0.
std::optional<double> ratio(std::uint32_t part, std::uint32_t whole) {
  if (whole == 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

api::AverageKpi average_to(const reports::AverageKpi& kpi) { return {kpi.average, kpi.comparison}; }

// Only a share of kind value carries an id and a label; the other two kinds send both empty and
// just their count. A kind outside the list also ends up as unspecified.
api::CategoryShare category_to(const reports::CategoryShare& share) {
  switch (share.kind) {
    case reports::CategoryKind::value:
      return {api::CategoryKind::value, share.id.to_string(), share.label, low32(share.count)};
    case reports::CategoryKind::others: return {api::CategoryKind::others, {}, {}, low32(share.count)};
    case reports::CategoryKind::unspecified: break;
  }
  return {api::CategoryKind::unspecified, {}, {}, low32(share.count)};
}

// Converts a list item by item, keeping its order. Out cannot be deduced and is named by the
// caller; the other two types follow from the arguments.
template <class Out, class In, class Convert>
std::vector<Out> each(const std::vector<In>& in, Convert convert) {
  std::vector<Out> out;
  out.reserve(in.size());
  for (const auto& item : in) out.push_back(convert(item));
  return out;
}

}  // namespace

Converted<reports::DateRange> range_from(const api::DateRange& range) {
  RESULT_TRY(auto start, procedure_log::date_from(range.start));
  RESULT_TRY(auto end, procedure_log::date_from(range.end));
  // Equal days pass, so a period of one day is valid. The comparison comes after both dates have
  // been read, so a malformed day is reported before a reversed range.
  if (end < start) return result::unexpected(bare(CoreErrorCode::invalidDate));
  return reports::DateRange{start, end};
}

api::DateRange range_to(const reports::DateRange& range) {
  return {procedure_log::date_to(range.start), procedure_log::date_to(range.end)};
}

reports::Comparison comparison_from(api::Comparison comparison) {
  return same_order<reports::Comparison>(comparison);
}

// The dimension decides which field of the client's filter is read; values sent in the other
// fields are ignored.
Converted<reports::CrossFilter> filter_from(const api::CrossFilter& f) {
  using D = api::FilterDimension;
  using reports::CrossFilter;
  switch (f.dimension) {
    case D::surgeryType:
    case D::pathology:
    case D::laboratory:
    case D::tag:
    case D::act: {
      // The five list dimensions share this path. The dimension goes along with the id, as the id
      // alone does not tell which list it belongs to.
      RESULT_TRY(auto id, procedure_log::parse_optional_id(f.value_id));
      return CrossFilter::item(same_order<reports::FilterDimension>(f.dimension), id);
    }
    // An absent satisfaction is passed on as absent rather than refused; outcome, sex and age band
    // behave the same way.
    case D::satisfaction: return CrossFilter::satisfaction(same_order<domain::values::Satisfaction>(f.satisfaction));
    case D::outcome: return CrossFilter::outcome(same_order<domain::values::PostOpOutcome>(f.outcome));
    case D::feeBracket:
      // Leaves the switch for the `invalidInput` at the end: unlike the dimensions above, a
      // bracket cannot be absent.
      if (!f.fee_bracket) break;
      return CrossFilter::fee_bracket(same_order<reports::FeeBracket>(*f.fee_bracket));
    case D::sex: return CrossFilter::sex(same_order<domain::values::Sex>(f.sex));
    case D::ageBand: return CrossFilter::age_band(same_order<reports::AgeBand>(f.age_band));
    case D::payment:
      if (!f.payment) break;
      // The optional is handed over whole, but the check above has made sure that it holds a
      // value.
      return CrossFilter::payment(same_order<reports::PaymentStatus>(f.payment));
  }
  // Reached by a fee bracket or payment filter without its value, and by a dimension that matches
  // no case.
  return result::unexpected(bare(CoreErrorCode::invalidInput));
}

Converted<reports::AnalyticsRequest> request_from(const api::AnalyticsRequest& request) {
  reports::AnalyticsRequest out;
  RESULT_TRY(out.range, range_from(request.range));
  out.comparison = comparison_from(request.comparison);
  out.filters.reserve(request.filters.size());
  for (const auto& filter : request.filters) {
    // One bad filter refuses the whole request; it is not skipped, which would widen the figures
    // without the client knowing.
    RESULT_TRY(auto converted, filter_from(filter));
    out.filters.push_back(converted);
  }
  out.all_values = false;
  return out;
}

// The result is a fraction of the comparison: 150 against 100 gives 0.5, and 50 against 100 gives
// -0.5. The 0 check has to come before the division.
std::optional<double> change_of(std::int64_t value, const std::optional<std::int64_t>& comparison) {
  if (!comparison || *comparison == 0) return std::nullopt;
  __extension__ typedef __int128 Difference;
  // Both operands are widened before the subtraction; widening the result instead would come after
  // a 64-bit overflow.
  const Difference difference = static_cast<Difference>(value) - static_cast<Difference>(*comparison);
  return static_cast<double>(difference) / static_cast<double>(*comparison);
}

api::Kpi kpi_to(const reports::Kpi& kpi) { return {kpi.value, kpi.comparison, change_of(kpi.value, kpi.comparison)}; }

api::FollowUpKpi follow_up_to(const reports::FollowUpKpi& kpi) {
  // Both counts are cut first and the rest is derived from the cut values, so the missing count
  // and the rate agree with the two numbers the client sees. With 10 due and 7 done, 3 are missing
  // and the rate is 0.7.
  const std::uint32_t eligible = low32(kpi.due);
  const std::uint32_t completed = low32(kpi.done);
  // The subtraction is unsigned, hence the comparison before it: 5 eligible with 7 completed gives
  // 0 missing.
  return {eligible, completed, eligible > completed ? eligible - completed : 0, ratio(completed, eligible),
          kpi.comparison_rate};
}

api::RateKpi rate_to(const reports::RateKpi& kpi) {
  const std::uint32_t total = low32(kpi.total);
  const std::uint32_t count = low32(kpi.matching);
  // The record takes the total first, whereas ratio takes the part first; both pairs have the same
  // type, so a swap would compile. With 2 matching out of 8 the rate is 0.25.
  return {total, count, ratio(count, total), kpi.comparison_rate};
}

api::AnalyticsReport report_to(const reports::AnalyticsReport& r) {
  api::AnalyticsReport out;
  out.range = range_to(r.range);
  // Without a comparison period the field stays empty.
  if (r.comparison_range) out.comparison_range = range_to(*r.comparison_range);
  out.granularity = same_order<api::Granularity>(r.granularity);
  // Each figure sent through kpi_to gets its relative change there; those sent through average_to
  // carry only the average and its comparison.
  out.procedures = kpi_to(r.procedures);
  out.over_fees = kpi_to(r.over_fee_total);
  out.average_over_fee = average_to(r.average_over_fee);
  out.follow_up = follow_up_to(r.follow_up);
  out.surgery_minutes = kpi_to(r.duration_total);
  out.average_duration = average_to(r.average_duration);
  out.surgery_types = each<api::CategoryShare>(r.surgery_types, category_to);
  out.pathologies = each<api::CategoryShare>(r.pathologies, category_to);
  out.laboratories = each<api::CategoryShare>(r.laboratories, category_to);
  out.tags = each<api::CategoryShare>(r.tags, category_to);
  out.acts = each<api::CategoryShare>(r.acts, category_to);
  out.durations = each<api::DurationShare>(r.durations, [](const reports::DurationShare& s) {
    return api::DurationShare{s.id.to_string(), s.label, low32(s.average), low32(s.count)};
  });
  out.outcomes = each<api::OutcomeShare>(r.outcomes, [](const reports::OutcomeShare& s) {
    return api::OutcomeShare{same_order<api::PostOpOutcome>(s.value), low32(s.count)};
  });
  out.satisfaction = each<api::SatisfactionShare>(r.satisfaction, [](const reports::SatisfactionShare& s) {
    return api::SatisfactionShare{same_order<api::Satisfaction>(s.value), low32(s.count)};
  });
  out.fee_brackets = each<api::BracketShare>(r.fee_brackets, [](const reports::BracketShare& s) {
    return api::BracketShare{same_order<api::FeeBracket>(s.value), low32(s.count)};
  });

  const auto& f = r.finance;
  // Inverted: the application says that a profile is set, the record that it is missing.
  out.finance.profile_missing = !f.profile_set;
  out.finance.fees = kpi_to(f.revenue);
  out.finance.ccam = kpi_to(f.ccam);
  out.finance.net_fees = kpi_to(f.net);
  out.finance.received = kpi_to(f.received);
  out.finance.outstanding = kpi_to(f.outstanding);
  // These two are plain counts with no comparison, so they are cut like the shares and get no
  // relative change.
  out.finance.to_collect = low32(f.outstanding_count);
  out.finance.unpriced = low32(f.unknown_tariff_count);
  out.finance.payments = each<api::PaymentShare>(f.payments, [](const reports::PaymentShare& s) {
    return api::PaymentShare{same_order<api::PaymentStatus>(s.value), low32(s.count)};
  });

  out.patients.average_age = average_to(r.patients.average_age);
  out.patients.sexes = each<api::SexShare>(r.patients.sexes, [](const reports::SexShare& s) {
    return api::SexShare{same_order<api::Sex>(s.value), low32(s.count)};
  });
  out.patients.age_bands = each<api::AgeBandShare>(r.patients.age_bands, [](const reports::AgeBandShare& s) {
    return api::AgeBandShare{same_order<api::AgeBand>(s.value), low32(s.count)};
  });

  const auto& q = r.quality;
  out.quality.complications = rate_to(q.complications);
  out.quality.estimates = rate_to(q.estimates);
  out.quality.flagged = kpi_to(q.alerts);
  out.quality.alerts = each<api::AlertShare>(q.alert_shares, [](const reports::AlertShare& s) {
    // A share is identified by its rule and severity together, so one rule can appear once per
    // severity.
    return api::AlertShare{same_order<api::ComplianceRule>(s.rule), same_order<api::ComplianceSeverity>(s.severity),
                           low32(s.count)};
  });
  out.quality.reasons = each<api::ReasonShare>(q.reasons, [](const reports::ReasonShare& s) {
    return api::ReasonShare{same_order<api::OverFeeReason>(s.value), low32(s.count)};
  });
  out.quality.beneficiaries = each<api::BeneficiaryShare>(q.beneficiaries, [](const reports::BeneficiaryShare& s) {
    return api::BeneficiaryShare{same_order<api::Beneficiary>(s.value), low32(s.count)};
  });

  out.series = each<api::SeriesPoint>(r.series, [](const reports::SeriesPoint& p) {
    // Positional, with the current figures first and the comparison ones after them. The numbers
    // are not cut here: braces refuse a narrowing conversion, so a wider type in the source would
    // stop the build instead of losing bits.
    return api::SeriesPoint{procedure_log::date_to(p.bucket), p.procedures,          p.over_fee, p.ccam,
                            p.comparison_procedures,          p.comparison_over_fee, p.comparison_ccam};
  });
  return out;
}

}  // namespace interop::analytics
