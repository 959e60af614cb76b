/*
 * Checks how a claim is priced, from the ranking of association codes through the arithmetic of
 * one line to whole quotes and the coding checks across lines. The helpers build a small reference
 * of acts and rules in memory, and the quote tests share one constant instance of it. Each quote
 * test builds a claim, adjusts its lines or patient data, and compares the resulting prices and
 * issues. The association and amount tests skip the reference and call their functions with plain
 * figures. Amounts are in cents and rates in thousandths, so 500 halves a price.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "billing/association.h"
#include "billing/quote.h"
#include "support/builders.h"

namespace ccam::billing {
namespace {

using namespace ccam::testing;
using domain::ActKind;
using domain::Cents;
using domain::GridCode;
using domain::Period;
using domain::Rate;
using domain::Timeline;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr GridCode kGrid{1};

domain::AssociationCode assoc(std::uint8_t n) { return *domain::AssociationCode::from_value(n); }

// Builds the set of modifiers an activity accepts, one bit per modifier at its index. Bits are
// joined with OR, so a repeated character changes nothing. The 64-bit one matters: letters have
// indexes up to 35, beyond what a 32-bit shift could hold.
std::uint64_t modifier_bits(std::string_view chars) {
  std::uint64_t bits = 0;
  for (const char c : chars) bits |= std::uint64_t{1} << mod(c).index();
  return bits;
}

template <class T>
Timeline<T> always(T value) {
  // The period has a start and no end, so the value holds on any date from 2000-01-01, well before
  // the dates the claims here use.
  return Timeline<T>({{Period{day(2000, 1, 1)}, value}});
}

// Takes the version by value and returns the changed copy, so it can wrap a freshly built version
// inside an initializer list.
domain::ActVersion kind_of(domain::ActVersion v, ActKind kind) {
  v.kind = kind;
  return v;
}

// Rules: association rates 1000/500/750 for codes 1 to 3 and 1000 for 5 (none for
// 4), complements at 1000, at most 4 priced modifiers, single-use F and P, E
// limited to 0-5 years, and every pair among A, E, J, K, T, 7 combinable.
domain::Rules sample_rules() {
  domain::Rules r;
  // Code 4 is left out on purpose: the table below forces it to reach the NoAssociationRate issue.
  // Adding a rate for it would break those cases.
  for (auto [code, rate] :
       std::vector<std::pair<int, std::uint32_t>>{{1, 1000}, {2, 500}, {3, 750}, {5, 1000}})
    r.association_rates[{assoc(static_cast<std::uint8_t>(code)), kGrid}] = always(Rate{rate});
  r.complement_rates[kGrid] = always(Rate{1000});
  r.max_priced = always<std::uint8_t>(4);
  // The coefficient is a rate in thousandths where 1000 is neutral, and the fixed part is in
  // cents. So A, at 1000 and 2300, adds 23.00 without scaling the price, while K, at 1200 and 0,
  // adds a fifth of it.
  const auto tariff = [&](char m, std::uint32_t coefficient, std::int64_t fixed) {
    r.tariffs[{mod(m), kGrid}] =
        always(domain::ModifierTariff{domain::SharedText("t"), Rate{coefficient}, Cents{fixed}});
  };
  tariff('A', 1000, 2300);
  tariff('E', 1500, 0);
  tariff('J', 1065, 0);
  tariff('K', 1200, 0);
  tariff('T', 1215, 0);
  tariff('F', 1000, 1906);
  tariff('P', 1000, 4000);
  // '7' has no tariff row.
  r.single_use[mod('F')] = always(true);
  r.single_use[mod('P')] = always(true);
  r.age_limits[mod('E')] = always(domain::AgeLimit{domain::AgeBound{0, domain::AgeUnit::years},
                                                   domain::AgeBound{5, domain::AgeUnit::years}});
  // The characters stand in index order, digits before letters, so each key built below has the
  // lower modifier first. Keep that order when adding one. F, P and Q are absent, which is what
  // makes them incompatible with other modifiers in the tests.
  const std::string combinable = "7AEJKT";
  for (std::size_t i = 0; i < combinable.size(); ++i)
    for (std::size_t j = i + 1; j < combinable.size(); ++j)
      r.compatible_pairs[{mod(combinable[i]), mod(combinable[j])}] = {Period{day(2000, 1, 1)}};
  return r;
}

// Builds an act with one version open from 2025-01-01 and one activity, number 1, priced in grid
// 1. The default modifiers are those of the sample rules plus 7. Q and Z are missing from them, so
// a test can bill Q to get a refusal.
domain::Act priced(std::string_view code_text, std::int64_t cents, ActKind kind = ActKind::isolated,
                   std::string_view modifiers = "7AEFJKPT") {
  return act(code_text, {kind_of(version(day(2025, 1, 1), std::nullopt, code_text, std::nullopt,
                                         {priced_activity(1, {{1, cents}}, modifier_bits(modifiers))}),
                                 kind)});
}

// A small reference: history from 2025-01-01, grid 1.
domain::Nomenclature sample() {
  std::vector<domain::Act> acts;
  acts.push_back(priced("AAAA001", 10000));
  acts.push_back(priced("AAAA002", 8000));
  acts.push_back(priced("AAAA003", 5000));
  acts.push_back(priced("AAAA004", 333));

  // An anaesthesia activity beside the practitioner's.
  acts.push_back(
      act("BBBB001", {version(day(2025, 1, 1), std::nullopt, "two activities", std::nullopt,
                              {priced_activity(1, {{1, 6000}}), priced_activity(4, {{1, 3000}})})}));
  // Activity 2 only; phases 1 and 2 only.
  auto odd = priced_activity(2, {{1, 700}});
  odd.phases.push_back(odd.phases.front());
  odd.phases[0].code = phase(1);
  odd.phases[1].code = phase(2);
  odd.phases[1].prices = domain::GridPrices({{kGrid, Cents{900}}});
  acts.push_back(act("CCCC001", {version(day(2025, 1, 1), std::nullopt, "odd", std::nullopt, {odd})}));
  // No activity at all; no price in grid 1; restricted to women and to babies.
  acts.push_back(act("CCCC002", {version(day(2025, 1, 1), std::nullopt, "empty")}));
  acts.push_back(act("CCCC003", {version(day(2025, 1, 1), std::nullopt, "grid 2 only", std::nullopt,
                                         {priced_activity(1, {{2, 500}}, modifier_bits("AQ"))})}));
  auto women = priced("CCCC004", 1500);
  auto newborn = priced("CCCC005", 2200);
  {
    // The version is copied, edited and put back through Act::create, which builds a new act.
    // Editing the copy alone would leave the act unrestricted. The sex limit sits on the version,
    // whereas the age limits below sit on the phase.
    auto v = women.versions().front();
    v.sex = domain::Sex::female;
    women = *domain::Act::create(women.code(), {v});
    auto n = newborn.versions().front();
    n.activities[0].phases[0].min_age = 0;
    n.activities[0].phases[0].max_age = 1;
    newborn = *domain::Act::create(newborn.code(), {n});
  }
  acts.push_back(women);
  acts.push_back(newborn);
  // Ended before the claims' date.
  acts.push_back(act("DDDD001", {version(day(2025, 1, 1), day(2025, 2, 1), "ended", std::nullopt,
                                         {priced_activity(1, {{1, 100}})})}));

  // Complementary acts: YYYY001 accepted by AAAA001 under activity 1; YYYY002
  // accepted by AAAA002 under activity 4 only.
  acts.push_back(priced("YYYY001", 2000, ActKind::complementary));
  acts.push_back(priced("YYYY002", 1000, ActKind::complementary));
  {
    // Relies on positions: acts[0] is AAAA001, the first act added, and acts.back() is YYYY002,
    // the last. An act inserted before the first or after the last would receive these complements
    // instead.
    auto main = acts[0].versions().front();
    main.activities[0].complements = {{code("YYYY001"), activity(1)}, {code("YYYY002"), activity(4)}};
    acts[0] = *domain::Act::create(acts[0].code(), {main});
    auto other = acts.back().versions().front();
    // Makes one complementary act accept another, so that a test can show that such an acceptance
    // does not stand in for a main act.
    other.activities[0].complements = {{code("YYYY001"), activity(1)}};
    acts.back() = *domain::Act::create(acts.back().code(), {other});
  }

  // The first pair is written with the higher code first, while the quotes report AAAA001 before
  // AAAA002. The expected issues therefore also cover the ordering of the pair.
  std::vector<domain::ActPair> pairs = {{code("AAAA002"), code("AAAA001")},
                                        {code("DDDD001"), code("AAAA001")}};
  return domain::Nomenclature(release(day(2025, 6, 1)), std::move(acts), {}, std::move(pairs), sample_rules(),
                              {});
}

const domain::Nomenclature& reference() {
  // Built on the first call and then kept for the whole run. It is constant, so tests can share it
  // without affecting one another.
  static const domain::Nomenclature n = sample();
  return n;
}

ClaimLine line(std::string_view c) { return ClaimLine{.act = code(c)}; }

// Sex and birth date stay unset, so patient restrictions play no part unless a test fills them in.
// The date falls after the sample acts begin and after DDDD001 has ended.
Claim claim_of(std::vector<ClaimLine> lines) {
  return Claim{
      .lines = std::move(lines), .date = day(2025, 6, 1), .grid = kGrid, .default_activity = activity(1)};
}

// ---------------------------------------------------------------- association table

struct Given {
  std::int64_t amount;
  // An empty value leaves the code to the ranking. A set value is kept as given, and the result is
  // then expected to be not automatic, even when it is refused.
  std::optional<std::uint8_t> forced = std::nullopt;
  std::optional<Side> side = std::nullopt;
  ActKind kind = ActKind::isolated;
  std::uint8_t activity_code = 1;
};

struct Expected {
  // Empty both for an excluded act and for an act that has no competitor. The rate separates the
  // two: 0 for the excluded one, 1000 for the one alone.
  std::optional<std::uint8_t> code;
  std::uint32_t rate;
  bool automatic;
  std::optional<Issue> issue = std::nullopt;
};

struct AssociationCase {
  const char* name;
  std::vector<Given> given;
  std::vector<Expected> expected;
};

constexpr auto L = Side::left;
constexpr auto R = Side::right;
const Issue kExcluded = Issue::ExcludedByAssociation{};

TEST(Association, AssignsCodesRatesAndIssuesByTheRule) {
  // Results are listed in line order, not in order of rank. In the L, R, L case the 10000 act
  // takes code 1, the 8000 act on the other side takes 3 at 750, and the cheaper 5000 act on the
  // principal's side takes 2 at 500. When code 3 is already forced, the 9000 act on the right
  // takes 2 instead. Without sides, a third ranked act gets no code and a rate of 0.
  const std::vector<AssociationCase> cases = {
      {"dearest first, second at half", {{10000}, {8000}}, {{1, 1000, true}, {2, 500, true}}},
      {"equal prices keep line order", {{9000}, {9000}}, {{1, 1000, true}, {2, 500, true}}},
      {"ranking ignores line order", {{8000}, {10000}}, {{2, 500, true}, {1, 1000, true}}},
      {"third act without sides is excluded",
       {{10000}, {8000}, {5000}},
       {{1, 1000, true}, {2, 500, true}, {std::nullopt, 0, true, kExcluded}}},
      {"sides L, L, R give 1, 2, 3",
       {{10000, {}, L}, {8000, {}, L}, {5000, {}, R}},
       {{1, 1000, true}, {2, 500, true}, {3, 750, true}}},
      {"sides L, R, L give 1, 3, 2",
       {{10000, {}, L}, {8000, {}, R}, {5000, {}, L}},
       {{1, 1000, true}, {3, 750, true}, {2, 500, true}}},
      {"a fourth sided act is excluded",
       {{10000, {}, L}, {8000, {}, R}, {5000, {}, L}, {4000, {}, R}},
       {{1, 1000, true}, {3, 750, true}, {2, 500, true}, {std::nullopt, 0, true, kExcluded}}},
      {"a second forced principal is refused",
       {{10000, 1}, {8000, 1}},
       {{1, 1000, false}, {1, 1000, false, Issue::DuplicatePrincipal{}}}},
      {"a forced principal closes code 1 to the ranking",
       {{10000}, {8000, 1}, {5000}},
       {{2, 500, true}, {1, 1000, false}, {std::nullopt, 0, true, kExcluded}}},
      {"a forced 2 leaves code 2 open to the ranking",
       {{10000}, {8000, 2}, {5000}},
       {{1, 1000, true}, {2, 500, false}, {2, 500, true}}},
      {"a forced 3 closes code 3, its side counts",
       {{10000, {}, L}, {9000, {}, R}, {8000, 3, R}},
       {{1, 1000, true}, {2, 500, true}, {3, 750, false}}},
      {"a forced code without a rate",
       {{10000, 4}, {8000}},
       {{4, 0, false, Issue::NoAssociationRate{assoc(4)}}, {1, 1000, true}}},
      {"a forced code without a rate alone",
       {{10000, 4}},
       {{4, 0, false, Issue::NoAssociationRate{assoc(4)}}}},
      {"a principal without a rate still counts", {{10000, 1}, {8000}}, {{1, 1000, false}, {2, 500, true}}},
      {"a complementary act takes the complement rate",
       {{10000}, {2000, {}, {}, ActKind::complementary}},
       {{1, 1000, true}, {1, 1000, true}}},
      {"a forced complementary code 1 is no principal",
       {{2000, 1, {}, ActKind::complementary}, {10000}},
       {{1, 1000, false}, {1, 1000, true}}},
      {"activities never compete",
       {{10000}, {8000, {}, {}, ActKind::isolated, 4}},
       {{{}, 1000, true}, {{}, 1000, true}}},
      {"a single act has no code", {{10000}}, {{std::nullopt, 1000, true}}},
      {"a single complementary act has no code either",
       {{2000, {}, {}, ActKind::complementary}},
       {{std::nullopt, 1000, true}}},
      {"a single forced act keeps its code", {{10000, 2}}, {{2, 500, false}}},
  };
  const auto rules = sample_rules();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<association::Candidate> candidates;
    for (std::size_t i = 0; i < c.given.size(); ++i) {
      const auto& g = c.given[i];
      // The line number is the position in the case, so the check on assigned[i].line below proves
      // that results come back in input order whatever the ranking was.
      candidates.push_back({.line = i,
                            .amount = Cents{g.amount},
                            .activity = activity(g.activity_code),
                            .association = g.forced ? std::optional(assoc(*g.forced)) : std::nullopt,
                            .kind = g.kind,
                            .side = g.side});
    }
    const auto assigned = association::assign(candidates, rules, kGrid, day(2025, 6, 1));
    // Stops the test on a size mismatch, because the loop indexes the expected rows by the
    // position of the result.
    ASSERT_EQ(assigned.size(), c.expected.size());
    for (std::size_t i = 0; i < assigned.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& e = c.expected[i];
      EXPECT_EQ(assigned[i].line, i);
      EXPECT_EQ(assigned[i].association, e.code ? std::optional(assoc(*e.code)) : std::nullopt);
      EXPECT_EQ(assigned[i].rate, Rate{e.rate});
      EXPECT_EQ(assigned[i].automatic, e.automatic);
      EXPECT_EQ(assigned[i].issue, e.issue);
    }
  }
}

// ---------------------------------------------------------------- line amounts

TEST(LineAmount, RoundsHalfAwayFromZeroAddsCoefficientsAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const auto m = [](std::uint32_t coefficient, std::int64_t fixed) {
    return AppliedModifier{mod('A'), Rate{coefficient}, Cents{fixed}};
  };
  struct Case {
    std::int64_t unit;
    std::vector<AppliedModifier> modifiers;
    std::uint32_t rate;
    std::int64_t expected;
  };
  // Coefficients add their distance from 1000: two of 1200 give 1400, so 10000 becomes 14000 and
  // not 14400. Two of 0 would give -1000, which counts as 0 and leaves the fixed 50. For the unit
  // -1 with the largest coefficients, the product is about 3.7e19, too large for 64 bits, though
  // the result after division fits. In the last row the fixed amounts sum to -4 first; added one
  // by one, the 1 would be lost to saturation and the result would be kMax - 5.
  const std::vector<Case> cases = {
      {333, {}, 500, 167},
      {-333, {}, 500, -167},
      {10000, {m(1000, 2300)}, 500, 7300},
      {10000, {m(1200, 0), m(1200, 0)}, 1000, 14000},  // coefficients add, not multiply
      {10000, {m(0, 0), m(0, 50)}, 1000, 50},          // a negative factor counts as 0
      {10000, {}, 0, 0},
      {kMax, {m(5000, 0)}, 1000, kMax},
      {kMin, {m(5000, 0)}, 1000, kMin},
      {kMax, {m(UINT32_MAX, 0), m(UINT32_MAX, 0)}, UINT32_MAX, kMax},  // absurd decoded figures
      {-1, {m(UINT32_MAX, 0), m(UINT32_MAX, 0)}, UINT32_MAX, -36'893'483'835'272},
      {1, {m(1000, kMax), m(1000, 10)}, 1000, kMax},
      {kMax, {m(1000, 1), m(1000, -5)}, 1000, kMax - 4},  // fixed amounts are summed before they are added
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(pricing::line_amount(Cents{c.unit}, c.modifiers, Rate{c.rate}), Cents{c.expected});
  }
}

// ---------------------------------------------------------------- quote

TEST(Quote, PricesAssociatedLinesAndSumsThePricedOnes) {
  // The dearest act is billed second, so codes must follow price and not position. AAAA001 at
  // 10000 takes code 1, AAAA002 takes code 2 at half of 8000, and AAAA003 is excluded. The total
  // is 10000 + 4000 = 14000.
  const auto q = quote(reference(), claim_of({line("AAAA002"), line("AAAA001"), line("AAAA003")}));
  ASSERT_EQ(q.lines.size(), 3u);
  EXPECT_EQ(q.lines[1].association, assoc(1));
  EXPECT_EQ(q.lines[1].amount, Cents{10000});
  EXPECT_EQ(q.lines[0].association, assoc(2));
  EXPECT_EQ(q.lines[0].amount, Cents{4000});
  EXPECT_TRUE(q.lines[0].priced && q.lines[1].priced);
  EXPECT_FALSE(q.lines[2].priced);
  EXPECT_EQ(q.lines[2].amount, Cents{0});
  EXPECT_THAT(q.lines[2].issues, ElementsAre(Issue{Issue::ExcludedByAssociation{}}));
  EXPECT_EQ(q.total, Cents{14000});
  EXPECT_EQ(q.date, day(2025, 6, 1));
  EXPECT_EQ(q.grid, kGrid);
  // AAAA001 and AAAA002 are listed as incompatible.
  EXPECT_THAT(q.issues, ElementsAre(Issue{Issue::IncompatibleActs{code("AAAA001"), code("AAAA002")}}));

  // The fixed 2300 of A lands on the principal: 10000 + 2300 = 12300. AAAA003 comes second at half
  // of 5000, for a total of 14800.
  auto modified = claim_of({line("AAAA001").modifier(mod('A')), line("AAAA003")});
  const auto m = quote(reference(), modified);
  EXPECT_EQ(m.lines[0].amount, Cents{12300});
  EXPECT_EQ(m.lines[1].amount, Cents{2500});
  EXPECT_EQ(m.total, Cents{14800});

  // Both lines claim to be the principal. The first keeps the code, while the second shows the
  // rate of 1000 but stays unpriced, so the total is 5000 and not 5333.
  auto forced = claim_of({line("AAAA003"), line("AAAA004")});
  forced.lines[0].association = assoc(1);
  forced.lines[1].association = assoc(1);
  const auto f = quote(reference(), forced);
  EXPECT_TRUE(f.lines[0].priced);
  EXPECT_FALSE(f.lines[1].priced);
  EXPECT_EQ(f.lines[1].rate, Rate{1000});
  EXPECT_FALSE(f.lines[1].automatic);
  EXPECT_THAT(f.lines[1].issues, ElementsAre(Issue{Issue::DuplicatePrincipal{}}));
  EXPECT_EQ(f.total, Cents{5000});
}

TEST(Quote, ADateBeforeTheHistoryGivesOnlyOutsideHistory) {
  // ZZZZ999 is not in the reference, yet no line reports it: a date before the history ends the
  // work early and leaves each line with nothing but its act code.
  auto c = claim_of({line("AAAA001"), line("ZZZZ999")});
  c.date = day(2024, 12, 31);
  const auto q = quote(reference(), c);
  EXPECT_THAT(q.issues, ElementsAre(Issue{Issue::OutsideHistory{day(2025, 1, 1)}}));
  ASSERT_EQ(q.lines.size(), 2u);
  for (const auto& l : q.lines) EXPECT_EQ(l, QuotedLine{.act = l.act});
  EXPECT_EQ(q.total, Cents{0});

  const auto empty = quote(reference(), claim_of({}));
  EXPECT_THAT(empty.lines, IsEmpty());
  EXPECT_THAT(empty.issues, IsEmpty());
  EXPECT_EQ(empty.total, Cents{0});
}

TEST(Quote, ResolvesActivityAndPhaseOrSaysWhyNot) {
  auto c = claim_of({line("ZZZZ999"), line("DDDD001"), line("CCCC001"), line("CCCC002"), line("BBBB001"),
                     line("BBBB001"), line("CCCC001"), line("CCCC001")});
  // The default activity is a preference, while an activity or phase set on a line is a demand.
  // CCCC001 falls back from 4 to its activity 2, but BBBB001 with an explicit 3 is refused even
  // though it has activities 1 and 4.
  c.default_activity = activity(4);
  c.lines[5].activity = activity(3);
  c.lines[6].phase = phase(2);
  c.lines[7].phase = phase(0);
  const auto q = quote(reference(), c);
  EXPECT_THAT(q.lines[0].issues, ElementsAre(Issue{Issue::NotInReference{}}));
  EXPECT_EQ(q.lines[0].kind, std::nullopt);
  EXPECT_THAT(q.lines[1].issues, ElementsAre(Issue{Issue::NotInForce{}}));
  // No activity 4 nor 1: the first; no phase 0: the first.
  EXPECT_EQ(q.lines[2].activity, activity(2));
  EXPECT_EQ(q.lines[2].phase, phase(1));
  EXPECT_EQ(q.lines[2].unit_price, Cents{700});
  EXPECT_THAT(q.lines[3].issues, ElementsAre(Issue{Issue::ActivityUnavailable{activity(4)}}));
  EXPECT_EQ(q.lines[4].activity, activity(4));  // the default activity
  // The full 3000 is due because no other resolved line has activity 4, and acts of different
  // activities do not compete.
  EXPECT_EQ(q.lines[4].amount, Cents{3000});
  EXPECT_THAT(q.lines[5].issues, ElementsAre(Issue{Issue::ActivityUnavailable{activity(3)}}));
  EXPECT_EQ(q.lines[6].unit_price, Cents{900});
  EXPECT_THAT(q.lines[7].issues, ElementsAre(Issue{Issue::PhaseUnavailable{phase(0)}}));
  EXPECT_EQ(q.lines[7].activity, activity(2));
  EXPECT_EQ(q.lines[7].phase, std::nullopt);
  // Neither unresolved line is seen by the checks: DDDD001 is incompatible with nothing here.
  EXPECT_THAT(q.issues, IsEmpty());
}

TEST(Quote, PatientRestrictionsAndMissingTariffs) {
  // No tariff in the claim's grid: modifiers still evaluated, no association, no price.
  const auto untariffed =
      quote(reference(), claim_of({line("CCCC003").modifier(mod('Z')).modifier(mod('A')), line("AAAA003")}));
  const auto& l = untariffed.lines[0];
  // The missing tariff does not cut the evaluation short: Z is still refused and A still applied.
  // Both issues appear, the tariff first.
  EXPECT_THAT(l.issues, ElementsAre(Issue{Issue::NoTariff{}}, Issue{Issue::ModifierNotAllowed{mod('Z')}}));
  EXPECT_EQ(l.modifiers.size(), 1u);
  EXPECT_FALSE(l.priced);
  EXPECT_EQ(l.association, std::nullopt);
  EXPECT_EQ(untariffed.lines[1].association, std::nullopt);  // alone in the association
  EXPECT_EQ(untariffed.total, Cents{5000});

  // Restricted lines keep their price.
  auto c = claim_of({line("CCCC004")});
  c.sex = domain::Sex::male;
  const auto man = quote(reference(), c);
  EXPECT_THAT(man.lines[0].issues, ElementsAre(Issue{Issue::SexRestricted{}}));
  EXPECT_TRUE(man.lines[0].priced);
  c.sex = domain::Sex::female;
  EXPECT_THAT(quote(reference(), c).lines[0].issues, IsEmpty());

  // The newborn act allows ages 0 to 1 in completed years.
  c.lines = {line("CCCC005")};
  // Age counts completed years on the claim date, 2025-06-01. A birth on 2023-06-01 gives 2, above
  // the maximum of 1, while one day later still gives 1. The sex set above stays on the claim but
  // does not matter, since this act has no sex limit.
  for (const auto& [birth, restricted] :
       std::vector<std::pair<domain::Date, bool>>{
           {day(2023, 6, 1), true},    // exactly 2
           {day(2023, 6, 2), false},   // a day short of 2
           {day(2025, 6, 1), false},   // born that day
           {day(2026, 1, 1), false}})  // born after the date: nothing checked
  {
    SCOPED_TRACE(birth);
    c.birth_date = birth;
    const auto q = quote(reference(), c);
    EXPECT_EQ(q.lines[0].issues,
              restricted ? std::vector<Issue>{Issue::AgeRestricted{}} : std::vector<Issue>{});
    EXPECT_TRUE(q.lines[0].priced);
  }
}

TEST(Quote, ModifierRefusalsAndCounts) {
  auto c = claim_of({line("AAAA001")
                         .modifier(mod('Q'))
                         .modifier(mod('E'))
                         .modifier(mod('A'))
                         .modifier(mod('A'))
                         .modifier(mod('7'))
                         .modifier(mod('F'))});
  c.birth_date = day(2019, 6, 1);  // 6 years old: E refused
  const auto q = quote(reference(), c);
  const auto& l = q.lines[0];
  // Refusals come first, in modifier order and not billing order, so E precedes Q. Incompatible
  // pairs follow and are formed from accepted modifiers alone: neither E nor Q appears in one. The
  // pair 7 and A is combinable, which leaves the two pairs with F.
  EXPECT_THAT(l.issues, ElementsAre(Issue{Issue::ModifierAgeRestricted{mod('E')}},
                                    Issue{Issue::ModifierNotAllowed{mod('Q')}},
                                    Issue{Issue::IncompatibleModifiers{mod('7'), mod('F')}},
                                    Issue{Issue::IncompatibleModifiers{mod('A'), mod('F')}}));
  // Applied once each, ascending; 7 has no tariff row.
  EXPECT_THAT(l.modifiers, ElementsAre(AppliedModifier{mod('7'), Rate{1000}, Cents{0}},
                                       AppliedModifier{mod('A'), Rate{1000}, Cents{2300}},
                                       AppliedModifier{mod('F'), Rate{1000}, Cents{1906}}));
  EXPECT_TRUE(l.priced);  // incompatible modifiers do not unprice the line
  EXPECT_EQ(l.amount, Cents{10000 + 2300 + 1906});

  c.birth_date = day(2022, 6, 1);  // 3 years old: E allowed
  c.lines[0] =
      line("AAAA001").modifier(mod('A')).modifier(mod('E')).modifier(mod('J')).modifier(mod('K')).modifier(
          mod('T'));
  const auto many = quote(reference(), c);
  // Five priced modifiers exceed the limit of 4. The issue carries the limit, not the count found,
  // and the modifiers all stay applied to the amount.
  EXPECT_THAT(many.lines[0].issues, ElementsAre(Issue{Issue::TooManyModifiers{4}}));
  EXPECT_EQ(many.lines[0].modifiers.size(), 5u);
  // The coefficients add up to 1980, so 10000 becomes 19800, and the fixed 2300 of A brings it to
  // 22100. The 500 added before the division rounds to the nearest cent.
  EXPECT_EQ(many.lines[0].amount, Cents{(10000 * (1000 + 500 + 65 + 200 + 215) + 500) / 1000 + 2300});
}

// A modifier priced in other grids only is applied here at no amount, and its act is still priced.
TEST(Quote, AModifierPricedOnlyInOtherGridsAddsNothing) {
  // The act accepts A and Q and is priced in grid 2, but A has a tariff in grid 1 only and Q has
  // none. Both therefore apply at the neutral rate of 1000 with no fixed amount.
  auto c = claim_of({line("CCCC003").modifier(mod('A')).modifier(mod('Q'))});
  c.grid = domain::GridCode{2};
  const auto q = quote(reference(), c);
  const auto& l = q.lines[0];
  EXPECT_THAT(l.issues, ElementsAre(Issue{Issue::IncompatibleModifiers{mod('A'), mod('Q')}}));
  EXPECT_THAT(l.modifiers, ElementsAre(AppliedModifier{mod('A'), Rate{1000}, Cents{0}},
                                       AppliedModifier{mod('Q'), Rate{1000}, Cents{0}}));
  EXPECT_TRUE(l.priced);
  EXPECT_EQ(l.amount, Cents{500});
}

// ---------------------------------------------------------------- coding checks

TEST(Checks, IncompatibleActsOnceEvenWhenBilledTwice) {
  const auto q =
      quote(reference(), claim_of({line("AAAA001"), line("AAAA002"), line("AAAA002"), line("AAAA001")}));
  EXPECT_THAT(q.issues, ElementsAre(Issue{Issue::IncompatibleActs{code("AAAA001"), code("AAAA002")}}));
  // The same act billed twice is not incompatible with itself.
  EXPECT_THAT(quote(reference(), claim_of({line("AAAA003"), line("AAAA003")})).issues, IsEmpty());
}

TEST(Checks, SingleUseModifiersAcrossLines) {
  // F on two lines: once per claim, and not also an incompatible pair.
  auto twice =
      quote(reference(), claim_of({line("AAAA001").modifier(mod('F')), line("AAAA002").modifier(mod('F'))}));
  EXPECT_THAT(twice.issues, ElementsAre(Issue{Issue::IncompatibleActs{code("AAAA001"), code("AAAA002")}},
                                        Issue{Issue::ModifierOncePerClaim{mod('F')}}));

  // F then P on a second and P on a third line: one pair reported; P twice.
  auto spread =
      quote(reference(), claim_of({line("AAAA003").modifier(mod('F')), line("AAAA004").modifier(mod('P')),
                                   line("AAAA002").modifier(mod('P'))}));
  EXPECT_THAT(spread.issues, ElementsAre(Issue{Issue::ModifierOncePerClaim{mod('P')}},
                                         Issue{Issue::IncompatibleModifiers{mod('F'), mod('P')}}));

  // A refused single-use modifier does not count.
  auto refused =
      quote(reference(), claim_of({line("AAAA003").modifier(mod('F')), line("BBBB001").modifier(mod('F'))}));
  EXPECT_THAT(refused.lines[1].issues, ElementsAre(Issue{Issue::ModifierNotAllowed{mod('F')}}));
  EXPECT_THAT(refused.issues, IsEmpty());
}

TEST(Checks, ComplementaryActsNeedAMainActThatAcceptsThem) {
  const Issue without = Issue::ComplementaryWithoutMain{};
  // Alone; beside another complementary act that would accept it.
  auto alone = quote(reference(), claim_of({line("YYYY001"), line("YYYY002")}));
  EXPECT_THAT(alone.lines[0].issues, ElementsAre(without));
  EXPECT_THAT(alone.lines[1].issues, ElementsAre(without));
  // AAAA001 accepts YYYY001 under activity 1, and YYYY002 only under activity 4.
  auto main = quote(reference(), claim_of({line("YYYY001"), line("AAAA001"), line("YYYY002")}));
  EXPECT_THAT(main.lines[0].issues, IsEmpty());
  EXPECT_THAT(main.lines[2].issues, ElementsAre(without));
  EXPECT_EQ(main.lines[0].association, assoc(1));
  // YYYY002 counts for its full 1000 despite its issue: lacking a main act is reported but does
  // not unprice the line.
  EXPECT_EQ(main.total, Cents{10000 + 2000 + 1000});
}

}  // namespace
}  // namespace ccam::billing
