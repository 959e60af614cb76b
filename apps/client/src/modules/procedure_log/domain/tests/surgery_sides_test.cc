/*
 * Checks the side rules for surgeries and the counting of act codes. The three list functions
 * share one table of cases, each holding a computed result and the expected list, so entry order
 * is compared along with ids and sides.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/procedure_log/domain/surgery_sides.h"

namespace client::procedure_log {
namespace {

constexpr auto L = api::LimbSide::left;
constexpr auto R = api::LimbSide::right;
const std::optional<api::LimbSide> none;

// Leaving out the side gives an entry without one, which differs from an entry with either side.
api::SurgeryInput s(const char* id, std::optional<api::LimbSide> side = std::nullopt) { return {id, side}; }

TEST(SurgerySides, Helpers) {
  struct Case {
    const char* name;
    Surgeries result;
    Surgeries expected;
  };
  // A valid bilateral pair, used as the starting point where a change must be refused or mirrored.
  const Surgeries pairA{s("A", L), s("A", R)};
  // For the pair of size 2, position 2 is the first one out of range. "A new type gets no side"
  // runs without the bilateral flag, so the reused A loses its left side too. In "the second
  // occurrence is made, then paired", the first A reuses the right side, the second starts with
  // none, and normalizing makes it left.
  const Case cases[] = {
      // normalizedSurgeries
      {"bilateral keeps two of an id, opposite sides", normalizedSurgeries({s("A", L), s("A", L), s("A", L)}, true),
       {s("A", L), s("A", R)}},
      {"without the flag: one per id, no side", normalizedSurgeries({s("A", L), s("B"), s("A", R)}, false),
       {s("A"), s("B")}},
      {"differing sides stay", normalizedSurgeries({s("A", R), s("B", R), s("A", L)}, true),
       {s("A", R), s("B", R), s("A", L)}},
      {"second side set only", normalizedSurgeries({s("A"), s("A", L)}, true), {s("A", R), s("A", L)}},
      {"no side on either", normalizedSurgeries({s("A"), s("B"), s("A")}, true), {s("A", L), s("B"), s("A", R)}},
      {"a single entry keeps its side", normalizedSurgeries({s("A", R), s("B")}, true), {s("A", R), s("B")}},
      // withSurgerySide
      {"a pair cannot lose a side", withSurgerySide(pairA, 1, none), pairA},
      {"a pair takes opposite sides", withSurgerySide(pairA, 0, R), {s("A", R), s("A", L)}},
      {"a single entry loses its side", withSurgerySide({s("A", L), s("B", R)}, 1, none), {s("A", L), s("B")}},
      {"a single entry takes a side", withSurgerySide({s("A"), s("B")}, 0, L), {s("A", L), s("B")}},
      {"out of range", withSurgerySide(pairA, 2, L), pairA},
      // surgeriesFor
      {"occurrences reuse entries in order", surgeriesFor(pairA, {"A", "B", "A"}, true),
       {s("A", L), s("B"), s("A", R)}},
      {"a new type gets no side", surgeriesFor({s("A", L)}, {"B", "A"}, false), {s("B"), s("A")}},
      {"the second occurrence is made, then paired", surgeriesFor({s("A", R)}, {"A", "A"}, true),
       {s("A", R), s("A", L)}},
      {"a dropped type goes", surgeriesFor(pairA, {}, true), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  // B comes first because it appears first; the ids are not sorted.
  EXPECT_EQ(SurgeryInputs::distinctIds({s("B"), s("A", L), s("B"), s("A", R)}), (std::vector<api::IdText>{"B", "A"}));
}

TEST(SurgerySides, ActCounts) {
  const auto counts = actCounts(std::vector<std::string>{"X", "Y", "X"});
  EXPECT_EQ(counts.entries(), (std::vector<std::pair<std::string, int>>{{"X", 2}, {"Y", 1}}));
  // An unknown code counts as 0 and is not an error.
  EXPECT_EQ(counts.countOf("Z"), 0);
  // Order does not count; repeats do.
  EXPECT_EQ(counts, actCounts(std::vector<std::string_view>{"Y", "X", "X"}));
  // Same codes, but X occurs once instead of twice.
  EXPECT_NE(counts, actCounts(std::vector<std::string>{"X", "Y"}));
  // The shared codes match, so only the extra Z makes the difference.
  EXPECT_NE(counts, actCounts(std::vector<std::string>{"X", "Y", "X", "Z"}));
  EXPECT_EQ(actCounts(std::vector<api::IdText>{}), ActCounts{});
}

}  // namespace
}  // namespace client::procedure_log
