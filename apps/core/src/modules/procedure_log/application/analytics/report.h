// The analytics of one period: the entries a report covers (with the cross filters the
// dashboard sets by clicking a chart), their valuation through the fee calculator, the
// period totals, the time series, the shares over the user's lists and fixed values, and
// the finance, patient and quality summaries, each with the same figure over a comparison
// period when one is asked for. Pure computations over the entries given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/application/analytics/period.h"
#include "modules/procedure_log/application/query/query.h"
#include "modules/procedure_log/application/settlement/settlement.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/compliance/findings.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/fees/redevance.h"
#include "uuid/uuid.h"

namespace procedure_log::application::analytics {

using domain::entry::ProcedureEntry;
using query::PaymentStatus;

enum class FilterDimension : std::uint8_t {
  surgery_type,
  pathology,
  laboratory,
  tag,
  act,
  satisfaction,
  outcome,
  fee_bracket,
  sex,
  age_band,
  payment,
};

// The size of a recorded over-fee, in cents: 0, below 5,000, below 10,000, below 20,000,
// from 20,000; or none recorded.
enum class FeeBracket : std::uint8_t { zero, under_50, from_50_to_100, from_100_to_200, from_200, not_recorded };
enum class AgeBand : std::uint8_t { under_18, from_18_to_39, from_40_to_59, from_60_to_74, from_75 };

FeeBracket fee_bracket(const ProcedureEntry& entry);
// Paid when settled or when at least the expected total came in (a known CCAM amount and
// the over-fee), partial when anything came in, else unpaid.
PaymentStatus payment_status(const domain::payment::PaymentSummary& summary);
// The age in whole years at the surgery date; none without birth date or when negative.
std::optional<std::int64_t> age_at_surgery(const ProcedureEntry& entry);
std::optional<AgeBand> age_band(const ProcedureEntry& entry);

// One condition that every selected entry meets. A list dimension carries an item (none:
// the entry has no value of it); the others carry their value's code in the order of its
// enumeration (none: the value is not recorded). A fee bracket always has a value; a
// payment filter without value sets no condition.
class CrossFilter {
 public:
  static CrossFilter item(FilterDimension list, std::optional<uuid::Uuid> id) { return {list, id, {}}; }
  static CrossFilter satisfaction(std::optional<domain::values::Satisfaction> v) {
    return {FilterDimension::satisfaction, {}, code(v)};
  }
  static CrossFilter outcome(std::optional<domain::values::PostOpOutcome> v) {
    return {FilterDimension::outcome, {}, code(v)};
  }
  static CrossFilter fee_bracket(FeeBracket v) { return {FilterDimension::fee_bracket, {}, code(std::optional(v))}; }
  static CrossFilter sex(std::optional<domain::values::Sex> v) { return {FilterDimension::sex, {}, code(v)}; }
  static CrossFilter age_band(std::optional<AgeBand> v) { return {FilterDimension::age_band, {}, code(v)}; }
  static CrossFilter payment(std::optional<PaymentStatus> v) { return {FilterDimension::payment, {}, code(v)}; }

  FilterDimension dimension() const { return dimension_; }
  const std::optional<uuid::Uuid>& item_id() const { return item_; }
  const std::optional<std::uint8_t>& value_code() const { return code_; }
  // Whether the entry meets it; a payment filter is met by every entry here (the
  // valuation applies it).
  bool matches(const ProcedureEntry& entry) const;

  friend bool operator==(const CrossFilter&, const CrossFilter&) = default;

 private:
  CrossFilter(FilterDimension d, std::optional<uuid::Uuid> item, std::optional<std::uint8_t> code)
      : dimension_(d), item_(item), code_(code) {}
  template <class E>
  static std::optional<std::uint8_t> code(std::optional<E> v) {
    if (!v) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
  }

  FilterDimension dimension_;
  std::optional<uuid::Uuid> item_;
  std::optional<std::uint8_t> code_;
};

struct AnalyticsRequest {
  DateRange range;
  Comparison comparison = Comparison::none;
  std::vector<CrossFilter> filters;
  // Every value in the category and duration lists instead of the first ones.
  bool all_values = false;
};

// What prices the entries: borrowed for one computation.
struct PricingContext {
  const settlement::Settlements& settlements;
  const domain::redevance::RedevanceSchedule& schedule;
  bool profile_set = false;
};

struct Valued {
  std::vector<domain::compliance::Finding> findings;
  std::int64_t ccam = 0;      // expected CCAM amount, 0 when unknown
  std::int64_t over_fee = 0;  // the entry's over-fee, 0 when none
  std::int64_t redevance = 0;
  std::int64_t received = 0;
  std::int64_t outstanding = 0;
  bool unknown_tariff = false;
  PaymentStatus status = PaymentStatus::unpaid;
  const ProcedureEntry* entry = nullptr;
};

struct Totals {
  std::int64_t procedures = 0;
  std::int64_t over_fee_sum = 0;  // saturating
  std::int64_t over_fee_count = 0;
  std::int64_t duration_sum = 0;
  std::int64_t duration_count = 0;
  std::int64_t follow_up_due = 0;
  std::int64_t follow_up_done = 0;

  // One pass; due when the surgery is 60 days or more before today.
  static Totals of(std::span<const ProcedureEntry* const> entries, const calendar::CalendarDate& today);
};

struct Kpi {
  std::int64_t value = 0;
  std::optional<std::int64_t> comparison;
  friend bool operator==(const Kpi&, const Kpi&) = default;
};

struct AverageKpi {
  std::optional<std::int64_t> average;
  std::optional<std::int64_t> comparison;
  friend bool operator==(const AverageKpi&, const AverageKpi&) = default;
};

struct FollowUpKpi {
  std::int64_t due = 0;
  std::int64_t done = 0;
  std::optional<double> comparison_rate;
  friend bool operator==(const FollowUpKpi&, const FollowUpKpi&) = default;
};

struct RateKpi {
  std::int64_t total = 0;
  std::int64_t matching = 0;
  std::optional<double> comparison_rate;
  friend bool operator==(const RateKpi&, const RateKpi&) = default;
};

struct SeriesPoint {
  calendar::CalendarDate bucket;
  std::int64_t procedures = 0;
  std::int64_t over_fee = 0;
  std::int64_t ccam = 0;
  std::optional<std::int64_t> comparison_procedures;
  std::optional<std::int64_t> comparison_over_fee;
  std::optional<std::int64_t> comparison_ccam;
  friend bool operator==(const SeriesPoint&, const SeriesPoint&) = default;
};

enum class CategoryKind : std::uint8_t { value, others, unspecified };

struct CategoryShare {
  CategoryKind kind = CategoryKind::value;
  uuid::Uuid id;      // of a value
  std::string label;  // of a value; empty when the list item is gone
  std::int64_t count = 0;
  friend bool operator==(const CategoryShare&, const CategoryShare&) = default;
};

struct DurationShare {
  uuid::Uuid id;
  std::string label;
  std::int64_t average = 0;  // minutes
  std::int64_t count = 0;
  friend bool operator==(const DurationShare&, const DurationShare&) = default;
};

template <class V>
struct Share {
  V value;
  std::int64_t count = 0;
  friend bool operator==(const Share&, const Share&) = default;
};

using OutcomeShare = Share<std::optional<domain::values::PostOpOutcome>>;
using SatisfactionShare = Share<std::optional<domain::values::Satisfaction>>;
using BracketShare = Share<FeeBracket>;
using PaymentShare = Share<PaymentStatus>;
using SexShare = Share<std::optional<domain::values::Sex>>;
using AgeBandShare = Share<std::optional<AgeBand>>;
using ReasonShare = Share<std::optional<domain::fees::OverFeeReason>>;
using BeneficiaryShare = Share<domain::fees::Beneficiary>;

struct AlertShare {
  domain::compliance::RuleId rule = domain::compliance::RuleId::over_fee_on_c2s;
  domain::compliance::Severity severity = domain::compliance::Severity::warning;
  std::int64_t count = 0;
  friend bool operator==(const AlertShare&, const AlertShare&) = default;
};

struct FinanceSummary {
  bool profile_set = false;
  Kpi revenue;
  Kpi ccam;
  Kpi net;
  Kpi received;
  Kpi outstanding;
  std::int64_t outstanding_count = 0;
  std::int64_t unknown_tariff_count = 0;
  std::vector<PaymentShare> payments;
  friend bool operator==(const FinanceSummary&, const FinanceSummary&) = default;
};

struct PatientSummary {
  AverageKpi average_age;
  std::vector<SexShare> sexes;
  std::vector<AgeBandShare> age_bands;
  friend bool operator==(const PatientSummary&, const PatientSummary&) = default;
};

struct QualitySummary {
  RateKpi complications;
  RateKpi estimates;
  Kpi alerts;
  std::vector<AlertShare> alert_shares;
  std::vector<ReasonShare> reasons;
  std::vector<BeneficiaryShare> beneficiaries;
  friend bool operator==(const QualitySummary&, const QualitySummary&) = default;
};

struct AnalyticsReport {
  DateRange range;
  std::optional<DateRange> comparison_range;
  Granularity granularity = Granularity::day;
  Kpi procedures;
  Kpi over_fee_total;
  AverageKpi average_over_fee;
  FollowUpKpi follow_up;
  Kpi duration_total;
  AverageKpi average_duration;
  std::vector<CategoryShare> surgery_types;
  std::vector<CategoryShare> pathologies;
  std::vector<CategoryShare> laboratories;
  std::vector<CategoryShare> tags;
  std::vector<CategoryShare> acts;
  std::vector<DurationShare> durations;
  std::vector<OutcomeShare> outcomes;
  std::vector<SatisfactionShare> satisfaction;
  std::vector<BracketShare> fee_brackets;
  FinanceSummary finance;
  PatientSummary patients;
  QualitySummary quality;
  std::vector<SeriesPoint> series;
  friend bool operator==(const AnalyticsReport&, const AnalyticsReport&) = default;
};

namespace report {

// Not deleted, surgery date from `first` to `last` inclusive, meeting every filter but the
// payment ones; in the entries' order.
std::vector<const ProcedureEntry*> select(std::span<const ProcedureEntry> entries, const calendar::CalendarDate& first,
                                          const calendar::CalendarDate& last, std::span<const CrossFilter> filters = {});

// The entry's values of a list dimension: distinct surgery types, pathologies, the
// laboratory, tags, distinct act items. Nothing for another dimension.
std::vector<uuid::Uuid> category_values(const ProcedureEntry& entry, FilterDimension dimension);

// Counted values by count then folded label (then id bytes, so that the order is the same
// from run to run), the rest beyond `limit` as one others row when shortening, then the
// entries without value.
std::vector<CategoryShare> category_shares(std::span<const ProcedureEntry* const> entries,
                                           const domain::catalog::CatalogIndex& index, FilterDimension dimension,
                                           bool shorten, std::size_t limit);

// (bucket, procedures, over-fee, CCAM) per bucket of the range, sums saturating.
std::vector<SeriesPoint> aggregate(std::span<const Valued> valued, const calendar::CalendarDate& start,
                                   const calendar::CalendarDate& end, Granularity granularity);

// The dashboard's report; cannot fail.
AnalyticsReport build_report(std::span<const ProcedureEntry> entries, const domain::catalog::CatalogIndex& index,
                             const AnalyticsRequest& request, const calendar::CalendarDate& today,
                             const PricingContext& pricing);

}  // namespace report

struct Valuation {
  // The entries `report::select` keeps, valued, then kept when every payment filter's
  // status equals theirs.
  static std::vector<Valued> select(const PricingContext& pricing, std::span<const ProcedureEntry> entries,
                                    const calendar::CalendarDate& start, const calendar::CalendarDate& end,
                                    std::span<const CrossFilter> filters);
};

}  // namespace procedure_log::application::analytics
