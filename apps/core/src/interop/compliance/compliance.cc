/*
 * Converts the compliance records, the engagement in both directions and the obligations and
 * tracking windows outwards only. An engagement sent by the client is read step by step and then
 * handed to OptamEngagement::create, which has the last word on the list as a whole. The outward
 * converters copy figures already worked out by the core, and return early when the area does not
 * apply, leaving their lists empty.
 */
#include "interop/compliance/compliance.h"

#include "interop/errors/errors.h"
#include "interop/procedure_log/procedure_log.h"

namespace interop::compliance {

namespace {

using api::CoreErrorCode;

// The boundary's enumerations list their values in the core's order.
template <class To, class From>
To as(From value) {
  // The number is not checked against the target's range, so both lists must change together.
  return static_cast<To>(static_cast<int>(value));
}

namespace obligations = ::procedure_log::domain::compliance::obligations;
// These assertions stop the build when the compared numbers drift apart, for example when a value
// is inserted before them on one side only.
static_assert(static_cast<int>(api::ComplianceObligationId::notContractedReturn) ==
              static_cast<int>(obligations::ObligationId::not_contracted_return));
static_assert(static_cast<int>(api::RespectLevel::termination) ==
              static_cast<int>(::procedure_log::domain::compliance::RespectLevel::termination));
static_assert(static_cast<int>(api::TrackingWindowKind::previousYear) ==
              static_cast<int>(service::TrackingWindowKind::previous_year));

// One step past the limit is enough for create to see that a list is too long, so a huge list
// costs no more than this many conversions.
constexpr std::size_t kStepsRead = engagement::OptamEngagement::kMaxSteps + 1;

}  // namespace

// The first bad step ends the reading. Within a step the date is checked before the rates, so a
// step wrong in both answers with the date's error. Repeated dates and the number of steps are
// left to create, which therefore speaks only once each step has passed alone.
result::Result<engagement::OptamEngagement, api::CoreError> engagement_from(
    const std::vector<api::EngagementStep>& steps) {
  std::vector<engagement::Step> read;
  read.reserve(std::min(steps.size(), kStepsRead));
  for (std::size_t i = 0; i < steps.size() && i < kStepsRead; ++i) {
    const auto& step = steps[i];
    RESULT_TRY(auto day, procedure_log::date_from(step.start_date));
    if (step.over_fee_rate_basis_points > engagement::kMaxRate ||
        step.opposable_rate_basis_points > engagement::kMaxRate)
      return result::unexpected(bare(CoreErrorCode::invalidInput));
    read.emplace_back(day, engagement::EngagementRates{step.over_fee_rate_basis_points,
                                                       step.opposable_rate_basis_points});
  }
  auto made = engagement::OptamEngagement::create(read);
  if (!made) return result::unexpected(to_core(made.error()));
  return std::move(*made);
}

api::EngagementState engagement_to(const engagement::OptamEngagement& value) {
  api::EngagementState out;
  out.steps.reserve(value.steps().size());
  for (const auto& [day, rates] : value.steps())
    out.steps.push_back(
        api::EngagementStep{procedure_log::date_to(day), rates.over_fee_rate, rates.opposable_rate});
  out.max_steps = static_cast<std::uint32_t>(engagement::OptamEngagement::kMaxSteps);
  return out;
}

api::ObligationsState obligations_to(const service::ObligationList& list) {
  api::ObligationsState out;
  out.applicable = list.profile.has_value();
  // Without a stored profile the list stays empty, and applicable tells this apart from a profile
  // that has no obligations.
  if (!out.applicable) return out;
  out.obligations.reserve(list.obligations.size());
  for (const auto& o : list.obligations) {
    api::ComplianceObligation c;
    c.id = as<api::ComplianceObligationId>(o.id);
    c.kind = as<api::ComplianceObligationKind>(o.kind);
    if (o.since) c.since = procedure_log::date_to(*o.since);
    c.value = o.value;
    out.obligations.push_back(std::move(c));
  }
  return out;
}

api::TrackingReport tracking_to(const service::TrackingReport& report) {
  api::TrackingReport out;
  out.above_reference_basis_points = report.reference_rate;
  out.mode = as<api::TrackingMode>(report.mode);
  // The reference rate and the mode are already set at this point; only the windows are left out.
  if (report.mode == service::TrackingMode::not_applicable) return out;
  out.windows.reserve(report.windows.size());
  for (const auto& w : report.windows) {
    api::TrackingWindow t;
    t.kind = as<api::TrackingWindowKind>(w.kind);
    t.start = procedure_log::date_to(w.start);
    t.end = procedure_log::date_to(w.end);
    // An alias into t, so the figures land in the window itself before it is moved into the list.
    auto& i = t.indicators;
    i.counted = w.counted;
    i.over_fee_count = w.over_fee_entries;
    i.above_reference_count = w.above_reference;
    i.incomplete_count = w.to_complete;
    i.no_tariff_count = w.unpriced;
    i.base_cents = w.totals.base;
    i.over_fee_cents = w.totals.over_fee;
    i.opposable_cents = w.totals.opposable;
    // Half up in 128 bits; absent without a positive base or beyond 64 bits.
    i.over_fee_rate_basis_points = w.totals.over_fee_rate_basis_points();
    i.opposable_rate_basis_points = w.totals.opposable_rate_basis_points();
    // The position sets the engagement's rates against the window's own, which are absent without
    // a positive base. With a base of 0 it is therefore left out, even if the report holds one.
    if (w.position && w.totals.base > 0) {
      const auto& p = *w.position;
      t.position = api::TrackingPosition{w.rates.over_fee_rate, w.rates.opposable_rate, p.over_fee_gap,
                                         p.opposable_gap,       as<api::RespectLevel>(p.level), p.headroom};
    }
    out.windows.push_back(std::move(t));
  }
  return out;
}

}  // namespace interop::compliance
