/*
 * Checks the chapter tree: the path from the root to a chapter, the listing of children, and the
 * selection of chapters by id. Trees are built from flat lists that refer to parents by id,
 * including broken lists with absent parents or loops. Listings rely on the order of chapter
 * numbers, which the last test checks on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/chapter.h"

namespace ccam::domain {
namespace {

Chapter chapter(std::uint32_t id, std::optional<std::uint32_t> parent, std::string number) {
  return {id, parent, std::move(number), SharedText("label " + std::to_string(id))};
}

std::vector<std::string> numbers(const std::vector<const Chapter*>& list) {
  std::vector<std::string> out;
  for (const auto* c : list) out.push_back(c->number);
  return out;
}

TEST(Chapters, PathsRunFromTheRootAndStopAtMissingParentsAndLoops) {
  const Chapters tree({
      chapter(1, std::nullopt, "01"), chapter(2, 1, "01.01"), chapter(3, 2, "01.01.01"), chapter(4, 3, "01.01.01.01"),
      chapter(10, 99, "05.01"),                      // parent absent
      chapter(20, 21, "07"), chapter(21, 20, "08"),  // a loop
      chapter(30, 30, "09"),                         // its own parent
  });
  EXPECT_EQ(numbers(tree.path(4)), (std::vector<std::string>{"01", "01.01", "01.01.01", "01.01.01.01"}));
  EXPECT_EQ(numbers(tree.path(1)), (std::vector<std::string>{"01"}));
  EXPECT_TRUE(tree.path(77).empty());
  EXPECT_EQ(numbers(tree.path(10)), (std::vector<std::string>{"05.01"}));
  // The walk goes from 20 up to 21 and stops when 20 comes round again. Written root first, that
  // gives 08 and then 07.
  EXPECT_EQ(numbers(tree.path(20)), (std::vector<std::string>{"08", "07"}));
  EXPECT_EQ(numbers(tree.path(21)), (std::vector<std::string>{"07", "08"}));
  EXPECT_EQ(numbers(tree.path(30)), (std::vector<std::string>{"09"}));
}

TEST(Chapters, ChildrenAndSelectionInPublicationOrder) {
  const Chapters tree({
      chapter(5, std::nullopt, "10"), chapter(6, std::nullopt, "9"), chapter(7, std::nullopt, "02"),
      chapter(8, 7, "02.10"), chapter(9, 7, "02.02"), chapter(3, 7, "02.2"),
      chapter(5, std::nullopt, "19"),  // the same id again: this one wins
  });
  // Seven rows hold six distinct ids, as 5 appears twice.
  EXPECT_EQ(tree.size(), 6u);
  EXPECT_EQ(tree.get(5)->number, "19");
  EXPECT_EQ(numbers(tree.children(std::nullopt)), (std::vector<std::string>{"02", "9", "19"}));
  EXPECT_EQ(numbers(tree.children(7)), (std::vector<std::string>{"02.02", "02.2", "02.10"}));
  EXPECT_TRUE(tree.children(9).empty());
  // Repeated ids collapse to one, the unknown 404 is skipped, and the result follows chapter
  // numbers, not the order requested.
  EXPECT_EQ(numbers(tree.select({9, 9, 404, 6})), (std::vector<std::string>{"02.02", "9"}));
}

TEST(Chapters, PublicationOrder) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Parts compare as numbers, so 9 precedes 10, and text breaks ties such as 1.02 before 1.2.
  // Parts that are no 32-bit number come before numbers, which is why 4294967296 precedes 1.
  const Case cases[] = {
      {"2", "10", -1},       {"09", "10", -1},         {"10", "9", 1},          {"10.1", "9.99", 1},
      {"19.02", "19.02.01", -1}, {"19.02", "19.10", -1}, {"19.02", "19.2", -1}, {"1.a", "1.1", -1},
      {"1.2", "1.02", 1},    {"01", "01", 0},          {"1.", "1.0", -1},       {"+3", "3", -1},
      {"4294967296", "1", -1}, {"a", "b", -1},         {"", "1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(publication_order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(publication_order(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace ccam::domain
