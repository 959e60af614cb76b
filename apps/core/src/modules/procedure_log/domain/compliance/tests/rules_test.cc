/*
 * Exercises the fee rules, the obligations table and the grading of a period against its
 * commitments. The fee rules run from a table of billing situations, each compared with its full
 * list of findings, order included. Obligations are compared by their numeric ids, and the respect
 * levels are driven through totals chosen so that one gap decides. Thresholds are tested on both
 * sides, and amounts near the 64-bit limit check the wide arithmetic.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "modules/procedure_log/domain/compliance/obligations.h"
#include "modules/procedure_log/domain/compliance/respect.h"
#include "modules/procedure_log/domain/compliance/rules.h"

namespace procedure_log::domain::compliance {
namespace {

using fees::Beneficiary;
using fees::OverFeeReason;
using profile::BillingProfile;
using profile::PracticeOption;
using profile::Sector;
using profile::Specialty;

// Dereferences the result of create unchecked, so callers must pass a combination it accepts. The
// default specialty is one of the two that open the optam_modifier_t row on plain OPTAM.
BillingProfile profile_of(Sector sector, PracticeOption option = PracticeOption::none,
                          Specialty specialty = Specialty::surgery_obstetrics) {
  return *BillingProfile::create(specialty, sector, option);
}

// The rows fill this by position, so moving or inserting a field shifts every value after it. An
// absent over_fee is kept apart from zero, since both have to give no findings.
struct Case {
  std::string name;
  std::optional<BillingProfile> profile;
  std::optional<std::int64_t> over_fee;
  std::int64_t total = 10000;
  Beneficiary beneficiary = Beneficiary::standard;
  std::optional<OverFeeReason> reason;
  bool emergency = false;
  bool estimate = false;
  std::vector<Finding> expected;
};

TEST(FeeRules, AssessTable) {
  const auto s1 = profile_of(Sector::sector_1);
  const auto s2 = profile_of(Sector::sector_2);
  const auto outside = profile_of(Sector::not_contracted);
  using R = RuleId;
  using S = Severity;
  // The 14999 and 15000 rows straddle the 150 % ratio on a tariff of 10000, and the 6999 and 7000
  // rows the written estimate. Rows without a profile or outside the convention set emergency and
  // c2s as well, to show that only the estimate is checked there. With a tariff of 0 the ratio is
  // skipped rather than divided.
  const std::vector<Case> cases = {
      {"no over-fee", s2, std::nullopt, 10000, Beneficiary::c2s, {}, true, false, {}},
      {"zero over-fee", s2, 0, 10000, Beneficiary::c2s, {}, true, false, {}},
      {"c2s with patient requirement", s2, 1000, 10000, Beneficiary::c2s, OverFeeReason::patient_requirement,
       false, false, {{R::particular_requirement, S::info, {}}}},
      {"c2s without reason", s2, 1000, 10000, Beneficiary::c2s, {}, false, false,
       {{R::over_fee_on_c2s, S::danger, {}}}},
      {"emergency", s2, 1000, 10000, Beneficiary::standard, {}, true, false,
       {{R::over_fee_in_emergency, S::danger, {}}}},
      {"sector 1 patient requirement", s1, 1000, 10000, Beneficiary::standard,
       OverFeeReason::patient_requirement, false, false, {{R::particular_requirement, S::info, {}}}},
      {"sector 1 outside pathway", s1, 1000, 10000, Beneficiary::standard, OverFeeReason::outside_care_pathway,
       false, false, {{R::outside_care_pathway, S::info, 175}}},
      {"sector 1 free fees", s1, 1000, 10000, Beneficiary::standard, OverFeeReason::free_fees, false, false,
       {{R::free_fees_in_sector_1, S::danger, {}}}},
      {"sector 1 no reason, estimate owed", s1, 8000, 100000, Beneficiary::standard, {}, false, false,
       {{R::reason_missing_in_sector_1, S::warning, {}}, {R::written_estimate, S::warning, 7000}}},
      {"sector 2 just below 150 %", s2, 14999, 10000, Beneficiary::standard, {}, false, true,
       {{R::written_estimate, S::info, 7000}}},
      {"sector 2 at 150 %", s2, 15000, 10000, Beneficiary::standard, {}, false, true,
       {{R::over_fee_above_reference, S::info, 15000}, {R::written_estimate, S::info, 7000}}},
      {"sector 2 without tariff", s2, 15000, 0, Beneficiary::standard, {}, false, true,
       {{R::written_estimate, S::info, 7000}}},
      {"6999 without profile", std::nullopt, 6999, 0, Beneficiary::standard, {}, false, false, {}},
      {"7000 without estimate", std::nullopt, 7000, 0, Beneficiary::standard, {}, false, false,
       {{R::written_estimate, S::warning, 7000}}},
      {"7000 with estimate", std::nullopt, 7000, 0, Beneficiary::standard, {}, false, true,
       {{R::written_estimate, S::info, 7000}}},
      {"no profile: emergency c2s", std::nullopt, 90000, 10000, Beneficiary::c2s, {}, true, false,
       {{R::written_estimate, S::warning, 7000}}},
      {"not contracted", outside, 90000, 10000, Beneficiary::c2s, OverFeeReason::free_fees, true, true,
       {{R::written_estimate, S::info, 7000}}},
      // Severity first, then the order the checks ran in.
      {"stable severity order", s1, 20000, 1000, Beneficiary::c2s, OverFeeReason::outside_care_pathway, true,
       false,
       {{R::over_fee_on_c2s, S::danger, {}},
        {R::over_fee_in_emergency, S::danger, {}},
        {R::written_estimate, S::warning, 7000},
        {R::outside_care_pathway, S::info, 175}}},
      // The ratio's product cannot overflow whatever the tariff total.
      {"largest over-fee on one cent", s2, values::Money::kMaxCents, 1, Beneficiary::standard, {}, false, true,
       {{R::over_fee_above_reference, S::info, values::Money::kMaxCents * 10000},
        {R::written_estimate, S::info, 7000}}},
  };
  for (const Case& c : cases) {
    entry::BillingDetails billing;
    // Left unset when the case has no over-fee, so the first row really tests absence and not an
    // amount of zero.
    if (c.over_fee) billing.over_fee = *values::Money::from_cents(*c.over_fee);
    billing.beneficiary = c.beneficiary;
    billing.over_fee_reason = c.reason;
    billing.emergency = c.emergency;
    billing.estimate_given = c.estimate;
    EXPECT_EQ(rules::assess(c.profile, billing, c.total), c.expected) << c.name;
  }
}

// Reduces each obligation to its position in ObligationId; reordering that enum therefore breaks
// the expected lists below, even if the table is unchanged.
std::vector<int> ids(const std::vector<obligations::Obligation>& list) {
  std::vector<int> out;
  for (const auto& o : list) out.push_back(static_cast<int>(o.id));
  return out;
}

TEST(FeeRules, ObligationsOfAProfile) {
  const auto june = *calendar::CalendarDate::from_ymd(2026, 6, 1);
  const auto from = *calendar::CalendarDate::from_ymd(2027, 1, 1);
  // Sector 2 with optam_co: 6 and 7 are missing because they need sector 1, 11 because an option
  // is held, 14 and 16 because they need plain OPTAM.
  EXPECT_EQ(ids(obligations::obligations_for(profile_of(Sector::sector_2, PracticeOption::optam_co), june)),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 8, 9, 10, 12, 13, 15}));
  // Sector 1 on plain OPTAM gains 6 and 7 and loses the free-fee rows 9 and 10; anesthesia adds
  // 16.
  EXPECT_EQ(ids(obligations::obligations_for(
                profile_of(Sector::sector_1, PracticeOption::optam, Specialty::anesthesia), june)),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 16}));

  const auto outside = profile_of(Sector::not_contracted);
  const auto before = obligations::obligations_for(outside, june);
  EXPECT_EQ(ids(before), (std::vector<int>{0, 1, 2, 17, 18, 19}));
  EXPECT_EQ(before[0].value, 7000);
  // Index 4 is the fifth row returned, id 18, the one row with a start date. It is listed already
  // in June 2026, with its start still ahead.
  EXPECT_EQ(before[4].since, from);
  EXPECT_EQ(before[4].kind, obligations::ObligationKind::rule);
  EXPECT_EQ(before[3].kind, obligations::ObligationKind::allowed);
  // The first date is the start day itself, where the obligation must already count as begun; the
  // list of ids stays the same before and after.
  for (const auto& date : {from, *calendar::CalendarDate::from_ymd(2030, 3, 1)}) {
    const auto after = obligations::obligations_for(outside, date);
    EXPECT_EQ(ids(after), ids(before));
    EXPECT_EQ(after[4].since, std::nullopt);
  }
}

// Commitments are an over-fee rate of at most 20 % and an opposable share of at least 30 %. The
// loop varies the over-fee alone; the single check after it bills 20000 of 100000 as opposable,
// 2000 against 3000 basis points, so a gap of 1000 gives beyond although there is no over-fee at
// all.
TEST(FeeRules, RespectPositionLevels) {
  const ConventionTerms terms;
  const engagement::EngagementRates rates{2000, 3000};
  // Base 100,000 cents: one basis point of over-fee rate is 10 cents.
  struct Level {
    std::int64_t worst;
    RespectLevel level;
  };
  // Each limit appears with the value just past it: 0, then 500 and 501, then 1000 and 1001. For
  // 500 the over-fee is 25000 cents, a rate of 2500 against 2000.
  for (const Level& l : {Level{-300, RespectLevel::respected}, Level{0, RespectLevel::respected},
                         Level{500, RespectLevel::gap}, Level{501, RespectLevel::beyond},
                         Level{1000, RespectLevel::beyond}, Level{1001, RespectLevel::termination}}) {
    // The over-fee gap decides here; the opposable share is well above its commitment.
    const Totals totals{100000, (2000 + l.worst) * 10, 90000};
    const auto at = respect::position(rates, totals, terms);
    ASSERT_TRUE(at.has_value()) << l.worst;
    EXPECT_EQ(at->over_fee_gap, l.worst);
    // 90000 of 100000 is 9000 basis points, far over the 3000 promised, so this gap is negative
    // and cannot be the worst.
    EXPECT_EQ(at->opposable_gap, 3000 - 9000);
    EXPECT_EQ(at->level, l.level) << l.worst;
    // The allowance is 20 % of 100000; at a gap of 500 the headroom is 20000 - 25000 = -5000.
    EXPECT_EQ(at->headroom, 20000 - totals.over_fee);
  }
  // The opposable share alone can decide too.
  EXPECT_EQ(respect::position(rates, Totals{100000, 0, 20000}, terms)->level, RespectLevel::beyond);

  // A zero base gives no position even though the other two amounts are set.
  EXPECT_EQ(respect::position(rates, Totals{0, 10, 10}, terms), std::nullopt);
  // One third rounds down and two thirds round up, which together show rounding to nearest instead
  // of truncation.
  EXPECT_EQ((Totals{3, 1, 0}.over_fee_rate_basis_points()), 3333);
  EXPECT_EQ((Totals{3, 2, 0}.over_fee_rate_basis_points()), 6667);
  // Rates of sums near the 64-bit limit: the products stay in range or are absent.
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ((Totals{max, max, 0}.over_fee_rate_basis_points()), 10000);
  // The true rate is 10000 times the largest 64-bit value, so it has to be absent, not wrapped or
  // clamped.
  EXPECT_EQ((Totals{1, max, 0}.over_fee_rate_basis_points()), std::nullopt);
  // A commitment of 100 % on the largest base allows exactly that base; a 64-bit product would
  // overflow before the division by 10000.
  const auto huge = respect::position({10000, 0}, Totals{max, 0, 0}, terms);
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(huge->headroom, max);
}

}  // namespace
}  // namespace procedure_log::domain::compliance
