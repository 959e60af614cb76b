/*
 * Checks the queries on a complete reference: acts and their versions by date, prices, chapters,
 * incompatible acts and the difference between two releases. Most tests start from sample(), a
 * small set whose acts each carry one peculiarity, such as a repeated code or an unknown chapter.
 * Some answers come from caches filled on first use, so several tests look at what happens to
 * these under concurrent calls, copies and assignments. Dates matter throughout: a version runs
 * from its first day up to, but not including, its end.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "domain/nomenclature.h"
#include "support/builders.h"

namespace ccam::domain {
namespace {

using namespace ccam::testing;

// Each chapter gives its id, its parent's id, its number and its title. There are two trees: 1, 2,
// 3 and 4 form a chain four levels deep, and 5 has the single child 6.
Chapters sample_chapters() {
  return Chapters({{1, std::nullopt, "01", SharedText("one")},
                   {2, 1, "01.01", SharedText("one one")},
                   {3, 2, "01.01.01", SharedText("one one one")},
                   {4, 3, "01.01.01.01", SharedText("leaf")},
                   {5, std::nullopt, "02", SharedText("two")},
                   {6, 5, "02.01", SharedText("two one")}});
}

// AAAA001 changes version on 2026-01-01; BBBB001 ended on 2025-07-01; CCCC001
// is given twice (the first survives); DDDD001 sits in a chapter missing from the tree.
Nomenclature sample() {
  std::vector<Act> acts;
  // CCCC001 comes before AAAA001 on purpose, so the constructor has something to sort. The last
  // argument is a mask of allowed modifiers: bit 10 is modifier A, the one given a tariff below.
  acts.push_back(act("CCCC001", {version(day(2025, 1, 1), std::nullopt, "first C", 6,
                                         {priced_activity(1, {{1, 1000}, {2, 900}}, 0b1 << 10)})}));
  // The first version ends on the day the second starts. As the end is excluded, exactly one of
  // them is in force on 2026-01-01.
  acts.push_back(act("AAAA001", {version(day(2025, 1, 1), day(2026, 1, 1), "old A", 4,
                                         {priced_activity(1, {{1, 10000}}), priced_activity(4, {{1, 3000}})}),
                                 version(day(2026, 1, 1), std::nullopt, "new A", 4,
                                         {priced_activity(1, {{1, 12000}}), priced_activity(4, {{1, 3000}})})}));
  acts.push_back(act("BBBB001", {version(day(2025, 1, 1), day(2025, 7, 1), "ended B", 3)}));
  acts.push_back(act("CCCC001", {version(day(2025, 1, 1), std::nullopt, "second C", 6)}));
  acts.push_back(act("DDDD001", {version(day(2025, 1, 1), std::nullopt, "lost D", 404)}));
  acts.push_back(act("EEEE001", {version(day(2025, 1, 1), std::nullopt, "no chapter")}));
  // Of these four pairs two should remain: the first two are one pair in both orders, and the
  // third sets an act against itself.
  std::vector<ActPair> pairs = {{code("CCCC001"), code("AAAA001")},
                                {code("AAAA001"), code("CCCC001")},
                                {code("EEEE001"), code("EEEE001")},
                                {code("AAAA001"), code("BBBB001")}};
  Rules rules;
  // Beneficiary context 1 is the one that holds for everyone, so its grid also answers for
  // contexts without a grid of their own.
  rules.add_grid(PsContext{32}, BeneficiaryContext{1}, day(2025, 1, 1), std::nullopt, GridCode{1});
  rules.add_grid(PsContext{32}, BeneficiaryContext{2}, day(2025, 1, 1), std::nullopt, GridCode{5});
  // Modifier A has a tariff in grid 1 only, so the same act can be asked for with a tariff and
  // without one.
  rules.tariffs[{mod('A'), GridCode{1}}] =
      Timeline<ModifierTariff>({{Period{day(2025, 1, 1)}, ModifierTariff{SharedText("age"), Rate{1000}, Cents{2300}}}});
  return Nomenclature(release(day(2026, 1, 1)), std::move(acts), sample_chapters(), std::move(pairs), std::move(rules),
                      {});
}

std::vector<std::string> codes_of(const std::vector<ActCode>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.str());
  return out;
}

TEST(Nomenclature, ActsAreSortedAndTheFirstOfARepeatedCodeSurvives) {
  const auto n = sample();
  // Six acts were given; the second CCCC001 is left out.
  ASSERT_EQ(n.acts().size(), 5u);
  EXPECT_EQ(n.acts()[0].code().str(), "AAAA001");
  EXPECT_EQ(n.act(code("CCCC001"))->versions()[0].long_label.str(), "first C");
  EXPECT_EQ(n.act(code("ZZZZ999")), nullptr);
}

TEST(Nomenclature, VersionsInForceAtTheEdges) {
  const auto n = sample();
  // The last day of the old version and the first day of the new one: there is neither a gap nor
  // an overlap.
  EXPECT_EQ(n.version_at(code("AAAA001"), day(2025, 12, 31))->long_label.str(), "old A");
  EXPECT_EQ(n.version_at(code("AAAA001"), day(2026, 1, 1))->long_label.str(), "new A");
  EXPECT_EQ(n.version_at(code("AAAA001"), day(2024, 12, 31)), nullptr);
  EXPECT_NE(n.version_at(code("BBBB001"), day(2025, 6, 30)), nullptr);
  EXPECT_EQ(n.version_at(code("BBBB001"), day(2025, 7, 1)), nullptr);

  std::vector<std::string> in_force;
  // The date is the end date of BBBB001, so that act is already missing from the list. The others
  // come in code order, including DDDD001, whose chapter is unknown.
  for (auto [a, v] : n.acts_in_force(day(2025, 7, 1))) in_force.push_back(a->code().str() + ":" + v->long_label.str());
  EXPECT_EQ(in_force, (std::vector<std::string>{"AAAA001:old A", "CCCC001:first C", "DDDD001:lost D",
                                                "EEEE001:no chapter"}));
}

TEST(Nomenclature, PricesAndCodingOptions) {
  const auto n = sample();
  EXPECT_EQ(n.price(code("AAAA001"), activity(1), phase(0), GridCode{1}, day(2025, 3, 1)), Cents{10000});
  EXPECT_EQ(n.price(code("AAAA001"), activity(1), phase(0), GridCode{1}, day(2026, 3, 1)), Cents{12000});
  // From here each call misses on one point alone: the activity, the phase, the grid and lastly
  // the date, since BBBB001 has ended by August. Each gives an empty result, not a price of zero.
  EXPECT_EQ(n.price(code("AAAA001"), activity(2), phase(0), GridCode{1}, day(2026, 3, 1)), std::nullopt);
  EXPECT_EQ(n.price(code("AAAA001"), activity(1), phase(1), GridCode{1}, day(2026, 3, 1)), std::nullopt);
  EXPECT_EQ(n.price(code("AAAA001"), activity(1), phase(0), GridCode{2}, day(2026, 3, 1)), std::nullopt);
  EXPECT_EQ(n.price(code("BBBB001"), activity(1), phase(0), GridCode{1}, day(2025, 8, 1)), std::nullopt);
  EXPECT_EQ(n.grid_for(PsContext{32}, day(2025, 1, 1)), GridCode{1});
  EXPECT_EQ(n.grid_for(PsContext{33}, day(2025, 1, 1)), std::nullopt);
  // A patient's beneficiary context has its own grid, else the one of every context.
  EXPECT_EQ(n.grid_for(PsContext{32}, BeneficiaryContext{2}, day(2025, 1, 1)), GridCode{5});
  // Context 4 has no grid of its own and falls back to that of context 1. The fallback does not
  // extend to the other argument: professional context 33 has no grid at all.
  EXPECT_EQ(n.grid_for(PsContext{32}, BeneficiaryContext{4}, day(2025, 1, 1)), GridCode{1});
  EXPECT_EQ(n.grid_for(PsContext{33}, BeneficiaryContext{2}, day(2025, 1, 1)), std::nullopt);

  // CCCC001 has a single activity, with prices for phase 0 only and with modifier A. The fixed
  // amount of 2300 cents comes from the rules and not from the act.
  const auto options = n.coding_options(code("CCCC001"), day(2025, 3, 1), GridCode{1});
  ASSERT_TRUE(options);
  ASSERT_EQ(options->activities.size(), 1u);
  EXPECT_EQ(options->activities[0].phases, std::vector<PhaseCode>{phase(0)});
  ASSERT_EQ(options->activities[0].modifiers.size(), 1u);
  EXPECT_EQ(options->activities[0].modifiers[0].tariff->fixed, Cents{2300});
  const auto other_grid = n.coding_options(code("CCCC001"), day(2025, 3, 1), GridCode{2});
  EXPECT_FALSE(other_grid->activities[0].modifiers[0].tariff);  // listed without a tariff
  EXPECT_TRUE(n.coding_options(code("AAAA001"), day(2025, 3, 1), GridCode{1})->activities[0].modifiers.empty());
  // No version is in force on that date, so there are no options at all, as opposed to options
  // with an empty list.
  EXPECT_FALSE(n.coding_options(code("BBBB001"), day(2025, 8, 1), GridCode{1}));
}

TEST(Nomenclature, IncompatiblePairsAreNormalisedAndMappedOnce) {
  const auto n = sample();
  // The reversed pair is counted once and EEEE001 against itself is dropped, which leaves AAAA001
  // with CCCC001 and AAAA001 with BBBB001.
  EXPECT_EQ(n.incompatible_pairs().size(), 2u);
  EXPECT_TRUE(n.incompatible(code("CCCC001"), code("AAAA001")));
  EXPECT_TRUE(n.incompatible(code("AAAA001"), code("CCCC001")));
  EXPECT_FALSE(n.incompatible(code("EEEE001"), code("EEEE001")));
  // Concurrent first callers share one build.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&n] { EXPECT_EQ(n.incompatible_with(code("AAAA001")).size(), 2u); });
  // The threads hold a reference to n, so all of them must end before it goes out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(codes_of(n.incompatible_with(code("AAAA001"))), (std::vector<std::string>{"BBBB001", "CCCC001"}));
  EXPECT_TRUE(n.incompatible_with(code("EEEE001")).empty());
  // A copy is equal and starts with empty caches.
  const Nomenclature copy = n;
  EXPECT_EQ(copy, n);
  EXPECT_EQ(copy.incompatible_with(code("CCCC001")).size(), 1u);
}

// An assigned reference answers from its new content, never from the caches its
// old content filled.
TEST(Nomenclature, AssignmentResetsTheCaches) {
  std::vector<Act> few;
  few.push_back(act("CCCC001", {version(day(2025, 1, 1), std::nullopt, "small C", 6)}));
  // Builds a new reference on each call. The list of acts is copied, not moved, because the loop
  // below needs it twice.
  const auto small = [&] {
    return Nomenclature(release(day(2026, 1, 1)), few, sample_chapters(), {}, Rules{}, {});
  };
  // Tells whether the hits point into this reference's own array of acts. A search index left from
  // another object could give the right text through pointers into the wrong array, which
  // comparing labels would not reveal.
  const auto acts_within = [](const Nomenclature& n, const auto& hits) {
    for (auto [a, v] : hits)
      if (a < n.acts().data() || a >= n.acts().data() + n.acts().size()) return false;
    return true;
  };
  for (const bool by_move : {false, true}) {
    SCOPED_TRACE(by_move ? "move" : "copy");
    auto target = sample();
    // These two calls come before the assignment in order to fill the search and incompatibility
    // caches; with empty caches the test would prove nothing.
    ASSERT_EQ(target.search("lost", 10, std::nullopt).size(), 1u);
    ASSERT_EQ(target.incompatible_with(code("AAAA001")).size(), 2u);
    auto source = small();
    if (by_move) {
      target = std::move(source);
    } else {
      target = source;
    }
    // "lost" occurs only in the old content and "small" only in the new, so a stale index would
    // fail on both searches.
    EXPECT_TRUE(target.search("lost", 10, std::nullopt).empty());
    const auto hits = target.search("small", 10, std::nullopt);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(acts_within(target, hits));
    EXPECT_TRUE(target.incompatible_with(code("AAAA001")).empty());
  }
}

TEST(Nomenclature, ChapterPathsAndActCounts) {
  const auto n = sample();
  // The path runs from the root to the act's own chapter: four levels for chapter 4. An act
  // without a chapter has an empty path.
  const auto path = n.chapter_path(*n.version_at(code("AAAA001"), day(2025, 3, 1)));
  ASSERT_EQ(path.size(), 4u);
  EXPECT_EQ(path.front()->number, "01");
  EXPECT_TRUE(n.chapter_path(*n.version_at(code("EEEE001"), day(2025, 3, 1))).empty());

  // AAAA001 in 01.01.01.01 counts for all four levels; BBBB001 in 01.01.01 only
  // until it ends; DDDD001's chapter is not in the tree and counts nowhere.
  const std::map<std::uint32_t, std::size_t> early = {{1, 2}, {2, 2}, {3, 2}, {4, 1}, {5, 1}, {6, 1}};
  EXPECT_EQ(*n.chapter_act_counts(day(2025, 3, 1)), early);
  // With BBBB001 ended, chapters 1 to 3 drop from 2 to 1. Chapters 5 and 6 keep their 1 from
  // CCCC001, which is counted once although it was given twice.
  const std::map<std::uint32_t, std::size_t> later = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}};
  EXPECT_EQ(*n.chapter_act_counts(day(2025, 7, 1)), later);
  // The last date's counts are kept; another date's are counted anew, and so are a copy's.
  EXPECT_EQ(n.chapter_act_counts(day(2025, 7, 1)), n.chapter_act_counts(day(2025, 7, 1)));
  EXPECT_EQ(*n.chapter_act_counts(day(2025, 3, 1)), early);
  const auto copy = n;
  // The results are compared here as pointers, not by content: the copy has counted for itself.
  // The next line shows that the counts are nevertheless equal.
  EXPECT_NE(copy.chapter_act_counts(day(2025, 3, 1)), n.chapter_act_counts(day(2025, 3, 1)));
  EXPECT_EQ(*copy.chapter_act_counts(day(2025, 3, 1)), early);
}

TEST(Nomenclature, DiffOfTwoReleases) {
  const auto old_ref = sample();
  // A reference compared with itself gives an empty difference, even with acts that have ended or
  // lack a known chapter.
  EXPECT_EQ(Nomenclature::diff(old_ref, old_ref), Diff{});

  std::vector<Act> acts;
  // AAAA001: relabelled and repriced; CCCC001: only the short label changes;
  // DDDD001 is gone; FFFF001 is new; EEEE001 is repriced only.
  acts.push_back(act("AAAA001", {version(day(2025, 1, 1), std::nullopt, "newer A", 4,
                                         {priced_activity(1, {{1, 13000}}), priced_activity(4, {{1, 3000}})})}));
  // Same long label and same prices as before. The modifier mask goes from bit 10 to 0 and the
  // short label changes, and neither is enough to put the act in a list of the difference.
  auto c = version(day(2025, 1, 1), std::nullopt, "first C", 6, {priced_activity(1, {{1, 1000}, {2, 900}}, 0)});
  c.short_label = SharedText("changed");
  acts.push_back(act("CCCC001", {c}));
  acts.push_back(act("EEEE001", {version(day(2025, 1, 1), std::nullopt, "no chapter", std::nullopt,
                                         {priced_activity(1, {{1, 1}})})}));
  acts.push_back(act("FFFF001", {version(day(2025, 1, 1), std::nullopt, "new F")}));
  const Nomenclature new_ref(release(day(2026, 7, 1)), std::move(acts), {}, {}, {}, {});
  const Diff diff = Nomenclature::diff(old_ref, new_ref);
  EXPECT_EQ(codes_of(diff.added), std::vector<std::string>{"FFFF001"});
  // BBBB001 is missing from the new release too but is not listed: it had ended on 2025-07-01,
  // before the old release's date of 2026-01-01.
  EXPECT_EQ(codes_of(diff.removed), std::vector<std::string>{"DDDD001"});
  EXPECT_EQ(codes_of(diff.relabelled), std::vector<std::string>{"AAAA001"});
  // The lists are not exclusive: AAAA001 is both relabelled and repriced. EEEE001 counts as
  // repriced because it had no price before.
  EXPECT_EQ(codes_of(diff.repriced), (std::vector<std::string>{"AAAA001", "EEEE001"}));
}

TEST(Nomenclature, GridPricesKeepTheFirstPriceOfAGrid) {
  // Grid 3 is given twice, and the first price, 100, must survive the sort by grid.
  const GridPrices p({{GridCode{3}, Cents{100}}, {GridCode{1}, Cents{50}}, {GridCode{3}, Cents{200}}});
  const std::vector<std::pair<GridCode, Cents>> expected = {{GridCode{1}, Cents{50}}, {GridCode{3}, Cents{100}}};
  EXPECT_EQ(p.entries(), expected);
  EXPECT_EQ(p.get(GridCode{3}), Cents{100});
  EXPECT_EQ(p.get(GridCode{2}), std::nullopt);
  // An act needs at least one version, so an empty list creates nothing.
  EXPECT_FALSE(Act::create(code("AAAA001"), {}));

  Activity a = priced_activity(1, {});
  a.complements = {{code("YYYY188"), activity(1)}};
  EXPECT_TRUE(a.accepts_complement({code("YYYY188"), activity(1)}));
  // The code and the activity must both match: the same act with activity 4 is refused.
  EXPECT_FALSE(a.accepts_complement({code("YYYY188"), activity(4)}));
}

}  // namespace
}  // namespace ccam::domain
