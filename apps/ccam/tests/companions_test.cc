/*
 * Checks how companion tables are parsed from text, and how their acts are ranked as suggestions
 * for a set of coded acts. The parsing tests hand text to Companions::parse and look at the table
 * or the error it returns. The suggestion tests go through suggest_for, which joins the built-in
 * reference to either the built-in table or one written in the test. The date is fixed, so results
 * do not depend on the day of the run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companions/suggest.h"
#include "storage/snapshot.h"
#include "support/builders.h"
#include "testing/result_matchers.h"

namespace ccam::companions {
namespace {

using namespace ccam::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = CompanionsError::Kind;

// Turns a list into "code:frequency" strings, so that one matcher covers order, act and number
// together. Frequencies are whole hundredths: 43.27 in the text shows up here as 4327.
std::vector<std::string> acts_of(std::span<const Listed> listed) {
  std::vector<std::string> out;
  for (const auto& l : listed) out.push_back(l.act.str() + ":" + std::to_string(l.frequency));
  return out;
}

TEST(CompanionsTable, ParsesSkipsCommentsAndSlicesEachAct) {
  // Mixes CRLF and LF endings, a blank line, doubled and trailing spaces, and a last line with no
  // newline; none of these may change the result.
  const auto table = Companions::parse(
      "# comment\r\n"
      "\n"
      "AALB001\tAALA004:100.00\r\n"
      "AHQP008\t  AHQP011:100.00  AHQB024:43.27 \n"
      "#AHQP009\tnot a line\n"
      "ALQP003\tALQP006:100.00 ZFQP003:85.55 AMQP012:19.25 ALQP005:11.78 AMQP014:9.22");
  ASSERT_THAT(table, IsOk());
  EXPECT_EQ(table->size(), 3u);
  EXPECT_EQ(table->start(0), 0u);
  // An act's start is the offset of its first companion in the shared list: one companion for
  // AALB001 and two for AHQP008 put the third act at 3.
  EXPECT_EQ(table->start(2), 3u);
  EXPECT_THAT(acts_of(table->of(code("AHQP008"))), ElementsAre("AHQP011:10000", "AHQB024:4327"));
  EXPECT_THAT(acts_of(table->of(code("ALQP003"))),
              ElementsAre("ALQP006:10000", "ZFQP003:8555", "AMQP012:1925", "ALQP005:1178", "AMQP014:922"));
  EXPECT_THAT(table->of(code("AHQP009")), IsEmpty());
  EXPECT_THAT(table->of(code("ZZZZ999")), IsEmpty());

  const auto empty = Companions::parse("# only comments\n\n#\n");
  ASSERT_THAT(empty, IsOk());
  EXPECT_THAT(empty->of(code("AALB001")), IsEmpty());
}

TEST(CompanionsTable, RefusesTheFirstFaultWithItsLine) {
  // Builds BBBB000 to BBBB019, twenty distinct companions at 1.00. It is the longest list
  // accepted, and since the frequencies are equal it also shows that ranking allows ties.
  std::string twenty;
  for (int i = 0; i < 20; ++i)
    twenty += " BBBB0" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":1.00";
  struct Case {
    std::string text;
    CompanionsError expected;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"# c\nAALB001 AALA004:100.00",
       {Kind::Malformed, 2, ""},
       "line 2: an act, a tabulation and its companions are expected"},
      {"ahqp008\tAHQP011:100.00",
       {Kind::InvalidCode, 1, "ahqp008"},
       "line 1: \"ahqp008\" is not an act code"},
      {" AHQP008\tAHQP011:100.00",
       {Kind::InvalidCode, 1, " AHQP008"},
       "line 1: \" AHQP008\" is not an act code"},
      {"AHQP008\tAHQP01:1.00", {Kind::InvalidCode, 1, "AHQP01"}, "line 1: \"AHQP01\" is not an act code"},
      {"AALB001\tAALA004:100.00\nAALA004\tAALB001:100.00",
       {Kind::Unordered, 2, ""},
       "line 2: the acts are not in ascending order"},
      {"AALB001\tAALA004:100.00\nAALB001\tAALA005:100.00",
       {Kind::Unordered, 2, ""},
       "line 2: the acts are not in ascending order"},
      {"AALB001\tAALA004",
       {Kind::InvalidFrequency, 1, "AALA004"},
       "line 1: \"AALA004\" is not an act and its frequency, as in `NDCA002:98.07`"},
      {"AALB001\t\t",
       {Kind::InvalidFrequency, 1, "\t"},
       "line 1: \"\\t\" is not an act and its frequency, as in `NDCA002:98.07`"},
      {"AALB001\tAALB001:10.00", {Kind::SelfReference, 1, ""}, "line 1: the act is among its own companions"},
      {"AALB001\tAALA004:10.00 AALA004:5.00",
       {Kind::Repeated, 1, "AALA004"},
       "line 1: AALA004 is listed twice"},
      {"AALB001\tAALA004:10.00 AALA005:10.01",
       {Kind::Unranked, 1, "AALA005"},
       "line 1: AALA005 is more frequent than the act listed before it"},
      {"AALB001\t  ", {Kind::NoCompanion, 1, ""}, "line 1: the act has no companion"},
      {"AALB001\t" + twenty + " CCCC001:1.00",
       {Kind::TooMany, 1, ""},
       "line 1: the act has more than 20 companions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = Companions::parse(c.text);
    ASSERT_THAT(parsed, IsError(c.expected));
    EXPECT_EQ(parsed.error().message(), c.message);
  }
  EXPECT_THAT(Companions::parse("AALB001\t" + twenty), IsOk());

  // Two decimals, one to three leading digits and no sign are required, and the value must lie
  // from 0.01 to 100.00. Leading zeros are fine, as 007.50 shows below.
  for (const std::string f : {"100.01", "0.00", "5.5", "5.", ".50", "1000.00", "+1.00", "1,00", "1.000"}) {
    SCOPED_TRACE(f);
    EXPECT_THAT(Companions::parse("AALB001\tAALA004:" + f),
                IsError(CompanionsError{Kind::InvalidFrequency, 1, "AALA004:" + f}));
  }
  for (const std::string f : {"100.00", "0.01", "007.50"})
    EXPECT_THAT(Companions::parse("AALB001\tAALA004:" + f), IsOk()) << f;
}

TEST(CompanionsTable, TheBuiltInTableParsesWithTheTellingRows) {
  const auto table = table::bundled();
  ASSERT_THAT(table, IsOk());
  EXPECT_THAT(acts_of(table->of(code("AALB001"))), ElementsAre("AALA004:10000"));
  EXPECT_THAT(acts_of(table->of(code("AHQP008"))), ElementsAre("AHQP011:10000", "AHQB024:4327"));
  EXPECT_EQ(table->of(code("ALQP003")).size(), 5u);
}

// The built-in table over the built-in reference, on a date where its acts are in force.
struct Fixture {
  domain::Nomenclature reference = *storage::bundled();
  Companions table = *table::bundled();
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

std::vector<Companion> suggest_for(std::vector<std::string> coded,
                                   const Companions& table = fixture().table) {
  std::vector<domain::ActCode> codes;
  for (const auto& c : coded) codes.push_back(code(c));
  return suggest(fixture().reference, table, codes, day(2025, 6, 1));
}

TEST(CompanionSuggestions, ScoresAgainstTheStrongest) {
  // Strengths are in thousandths of the strongest, rounded to the nearest: 4327 / 10000 gives
  // 432.7, hence 433. The flag is false because neither act draws a warning.
  EXPECT_THAT(suggest_for({"AHQP008"}),
              ElementsAre(Companion{code("AHQP011"), 1000, false}, Companion{code("AHQB024"), 433, false}));
  // The same act twice counts once; no coded act, nothing.
  EXPECT_EQ(suggest_for({"AHQP008", "AHQP008"}), suggest_for({"AHQP008"}));
  EXPECT_THAT(suggest_for({}), IsEmpty());
  EXPECT_THAT(suggest_for({"ZZZZ999"}), IsEmpty());
}

TEST(CompanionSuggestions, MergesListsDropsCodedActsAndActsOutOfForce) {
  // The strongest total is 60.00 + 50.00 = 110.00, scored 1000, so 100.00 becomes 100 / 110, or
  // 909. AHQP008 and AHQP011 both head their lists, so best position leaves them level too.
  const auto table = *Companions::parse(
      "AALA004\tAHQP011:100.00 AHQP010:60.00 NZLB001:50.00\n"
      "AALB001\tAHQP008:100.00 AHQP010:50.00 AALA004:40.00\n");
  // AHQP010 adds 60.00 and 50.00 and outranks the companions at 100.00; AALA004 is
  // coded; NZLB001 comes in force only in 2026; equal strengths go by best position.
  EXPECT_THAT(suggest_for({"AALB001", "AALA004"}, table),
              ElementsAre(Companion{code("AHQP010"), 1000, false}, Companion{code("AHQP008"), 909, false},
                          Companion{code("AHQP011"), 909, false}));
}

TEST(CompanionSuggestions, WarnsAboutIncompatibleActsAndUnacceptedComplements) {
  // A warning sets the flag without removing the act or changing its score: YYYY188 stays at 500,
  // half of AHQP010. In the NBCA005 row, 8.33 out of 100.00 is 83.3 thousandths, rounded to 83.
  const auto table = *Companions::parse(
      "AHQP008\tAHQP010:100.00 YYYY188:50.00\n"
      "NBCA005\tYYYY188:100.00 NEKA012:8.33\n");
  // AHQP010 is incompatible with AHQP008; AHQP008 accepts no complement.
  EXPECT_THAT(suggest_for({"AHQP008"}, table),
              ElementsAre(Companion{code("AHQP010"), 1000, true}, Companion{code("YYYY188"), 500, true}));
  // NBCA005 accepts YYYY188 under activity 1.
  EXPECT_THAT(suggest_for({"NBCA005"}, table),
              ElementsAre(Companion{code("YYYY188"), 1000, false}, Companion{code("NEKA012"), 83, false}));
}

}  // namespace
}  // namespace ccam::companions
