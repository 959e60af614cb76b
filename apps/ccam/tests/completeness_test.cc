/*
 * Tests the path from a reminders document in TOML to suggested complementary acts for a claim.
 * Reminders::parse yields a list of reminders or a single error, checking the shape of the whole
 * text before the values in it. The function suggest then takes a reference, that list and a
 * claim, and returns pairs of a line index and an act to add. A small hand-made reference, whose
 * supplements differ in chapter, price or compatibility, serves the selector and suggestion tests;
 * the last test uses the built-in data instead.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "completeness/suggest.h"
#include "storage/snapshot.h"
#include "support/builders.h"
#include "testing/result_matchers.h"

namespace ccam::completeness {
namespace {

using namespace ccam::testing;
using reminders::ReminderError;
using reminders::Reminders;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Kind = ReminderError::Kind;

// ---------------------------------------------------------------- reading a document

TEST(Reminders, ReadsTheBuiltInDocument) {
  const auto r = reminders::bundled();
  ASSERT_THAT(r, IsOk());
  ASSERT_EQ(r->list().size(), 1u);
  const auto& only = r->list().front();
  EXPECT_EQ(only.id, "surgery-supplements");
  EXPECT_EQ(only.when, std::nullopt);
  EXPECT_THAT(only.suggest.codes, IsEmpty());
  EXPECT_THAT(only.suggest.chapters, ElementsAre("19.02.03"));
  EXPECT_THAT(only.except, ElementsAre(code("YYYY603"), code("YYYY740"), code("YYYY285")));
}

TEST(Reminders, ReadsShapesAndDefaults) {
  for (const char* text : {"", "# nothing but comments\n\n"}) {
    const auto empty = Reminders::parse(text);
    ASSERT_THAT(empty, IsOk());
    EXPECT_TRUE(empty->empty());
  }
  // Covers what is tolerated: an empty id, ids that differ just in case, and codes in lower case
  // or padded with spaces, which come back trimmed and in capitals. A code listed twice is kept
  // twice.
  const auto r = Reminders::parse(R"(
[[reminders]]
id = ""
when = { codes = [" yyyy603 "] }
[reminders.suggest]
codes = ["AAAA001", "AAAA001"]
chapters = ["19"]

[[reminders]]
id = "Same"
suggest = { chapters = ["19.02.03", "01.02"] }
except = ["  aaaa001"]

[[reminders]]
id = "same"
suggest = { codes = ["BBBB001"] }
)");
  ASSERT_THAT(r, IsOk());
  ASSERT_EQ(r->list().size(), 3u);
  EXPECT_EQ(r->list()[0].when->codes, std::vector{code("YYYY603")});
  EXPECT_EQ(r->list()[0].suggest.codes, (std::vector{code("AAAA001"), code("AAAA001")}));
  EXPECT_EQ(r->list()[1].except, std::vector{code("AAAA001")});
  EXPECT_EQ(r->list()[2].id, "same");

  // Accented and Arabic presentation-form texts read back unchanged.
  const auto accented =
      Reminders::parse("[[reminders]]\nid = \"réf ﻷ\" # été\nsuggest = { codes = [\"A001\"] }\n");
  // A001 is too short for a code, so InvalidCode here means that the accented id got past the
  // syntax stage; a reading problem would give Syntax.
  ASSERT_THAT(accented, IsErrorThat(::testing::Field(&ReminderError::kind, Kind::InvalidCode)));
  EXPECT_EQ(Reminders::parse("[[reminders]]\nid = \"réf ﻷ\" # été\nsuggest = { chapters = [\"19\"] }\n")
                ->list()[0]
                .id,
            "réf ﻷ");
}

TEST(Reminders, RefusesShapesItDoesNotKnow) {
  // Pairs a text with a fragment its message must contain, such as a field, the type being read,
  // an element's index or a line. Unknown keys, missing keys and wrong types count as Syntax, like
  // broken TOML. Indexes start at 0, so codes[1] is the number 2 in that list.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"[[reminders]]\nsuggest = { codes = [\"AAAA001\"] }\n", "id"},
      {"[[reminders]]\nid = \"x\"\n", "suggest"},
      {"[[reminders]]\nid = \"x\"\nnote = \"hi\"\nsuggest = { codes = [\"AAAA001\"] }\n", "note"},
      {"[[reminders]]\nid = \"x\"\nsuggest = { codes = [\"AAAA001\"], note = 1 }\n", "note"},
      {"other = 1\n", "other"},
      {"[[reminders]]\nid = \"x\"\nsuggest = { codes = [\"AAAA001\"] }\nexcept = \"AAAA002\"\n", "except"},
      {"[[reminders]]\nid = 5\nsuggest = { codes = [\"AAAA001\"] }\n", "id"},
      {"[[reminders]]\nid = \"x\"\nsuggest = \"AAAA001\"\n", "SelectorDto"},
      {"reminders = 3\n", "reminders"},
      {"reminders = [1]\n", "ReminderDto"},
      {"[[reminders]]\nid = \"x\"\nsuggest = { codes = [\"AAAA001\", 2] }\n", "codes[1]"},
      {"[[reminders]\n", "line 1"},
      {"[[reminders]]\nid = \"x\"\nid = \"y\"\n", "line 3"},
      // Characters outside strings, some of which the reader cannot classify unaided.
      {"ﻷ", "line 1"},
      {"[[reminders]]\nid = é\n", "line 2"},
      {"[[reminders]]\nid = \"\"\"a\\é\"\"\"\n", "line 2"},
      {"\xF3\xB0\x83\xA9", "U+F00E9"},
  };
  for (const auto& [text, mentioned] : cases) {
    SCOPED_TRACE(text);
    const auto r = Reminders::parse(text);
    ASSERT_THAT(r, IsErrorThat(::testing::Field(&ReminderError::kind, Kind::Syntax)));
    EXPECT_THAT(r.error().message(), StartsWith("the reminders are not valid: "));
    EXPECT_THAT(r.error().message(), HasSubstr(mentioned));
  }
  // The whole document is read before any reminder is validated.
  const auto late = Reminders::parse(
      "[[reminders]]\nid = \"a\"\nsuggest = {}\n[[reminders]]\nid = \"b\"\nsuggest = { nope = 1 }\n");
  // The first reminder's empty selector would be an EmptySelector error, but the unknown key in
  // the second one is reported instead.
  EXPECT_THAT(late, IsErrorThat(::testing::Field(&ReminderError::kind, Kind::Syntax)));
}

TEST(Reminders, ValidatesIdsSelectorsChaptersAndCodes) {
  // On success a default ReminderError is returned, since error() has nothing to give then.
  const auto error_of = [](const std::string& body) {
    const auto r = Reminders::parse(body);
    return r ? ReminderError{} : r.error();
  };
  const auto dup = error_of(
      "[[reminders]]\nid = \"a\"\nsuggest = { codes = [\"AAAA001\"] }\n"
      "[[reminders]]\nid = \"a\"\nsuggest = {}\n");
  // The second reminder also has an empty selector; DuplicateId shows that ids are compared first.
  EXPECT_EQ(dup, (ReminderError{Kind::DuplicateId, "a", std::nullopt}));
  EXPECT_EQ(dup.message(), "the reminder \"a\" is defined twice");

  const auto empty = error_of("[[reminders]]\nid = \"e\\\"q\"\nsuggest = {}\n");
  // The error holds the id as read, with a bare quote; message() puts the escape back.
  EXPECT_EQ(empty, (ReminderError{Kind::EmptySelector, "e\"q", std::nullopt}));
  EXPECT_EQ(empty.message(), "the reminder \"e\\\"q\" has an empty selector");
  // An empty `when` is refused too, rather than read as matching nothing or everything.
  EXPECT_EQ(
      error_of("[[reminders]]\nid = \"w\"\nwhen = { codes = [] }\nsuggest = { codes = [\"AAAA001\"] }\n")
          .kind,
      Kind::EmptySelector);

  // A chapter number is one or more two-digit groups joined by single dots. Unlike codes, chapters
  // are not trimmed, and full-width digits do not count. The code `bad` in the same selector is
  // invalid as well, so InvalidChapter shows that chapters are checked before codes.
  for (const char* bad : {"", "19.", ".19", "19..02", "1.02", "19.2", "19.02.03 ", "19-02", "１９"}) {
    SCOPED_TRACE(bad);
    const auto e =
        error_of(std::string("[[reminders]]\nid = \"c\"\nsuggest = { codes = [\"bad\"], chapters = [\"") +
                 bad + "\"] }\n");
    EXPECT_EQ(e, (ReminderError{Kind::InvalidChapter, bad, std::nullopt}));
  }
  EXPECT_EQ(error_of("[[reminders]]\nid = \"c\"\nsuggest = { chapters = [\"19.2\"] }\n").message(),
            "\"19.2\" is not a chapter number");

  const auto bad_code = error_of("[[reminders]]\nid = \"c\"\nsuggest = { codes = [\"YYYY60\"] }\n");
  EXPECT_EQ(bad_code.kind, Kind::InvalidCode);
  EXPECT_EQ(bad_code.message(), "\"YYYY60\" is not a valid act code");
  EXPECT_EQ(
      error_of("[[reminders]]\nid = \"c\"\nsuggest = { codes = [\"AAAA001\"] }\nexcept = [\"x\"]\n").kind,
      Kind::InvalidCode);
  EXPECT_THAT(reminders::codes({}), IsOkAnd(IsEmpty()));
}

// ---------------------------------------------------------------- a small reference

// Chapters 19 > 19.02 > 19.02.03 and 19.02.04. MAIN001 accepts every complement
// below; MAIN002 and MAIN003 accept SUPP001 only; MAIN003 is incompatible with
// MAIN001; SUPP003 is incompatible with MAIN001.
domain::Nomenclature small_reference() {
  using domain::ActKind;
  // Makes an act with one version, in force from 2025-01-01 with no end, whose activity 1 is
  // priced in a single grid. Complements are stored on the accepting act, as references to
  // activity 1 of the named acts.
  const auto make = [](std::string_view c, std::int64_t cents, ActKind kind,
                       std::optional<std::uint32_t> chapter, std::vector<std::string_view> complements = {},
                       std::uint16_t grid = 1) {
    auto activity1 = priced_activity(1, {{grid, cents}});
    for (const auto x : complements) activity1.complements.push_back({code(x), activity(1)});
    auto v = version(day(2025, 1, 1), std::nullopt, c, chapter, {activity1});
    v.kind = kind;
    return act(c, {v});
  };
  const std::vector<std::string_view> all = {"SUPP004", "SUPP001", "SUPP002",
                                             "SUPP003", "ISOL001", "SUPP005"};
  std::vector<domain::Act> acts = {
      make("MAIN001", 10000, ActKind::isolated, std::nullopt, all),
      make("MAIN002", 9000, ActKind::procedure, std::nullopt, {"SUPP001"}),
      make("MAIN003", 8000, ActKind::isolated, std::nullopt, {"SUPP001"}),
      make("SUPP001", 1000, ActKind::complementary, 3),
      make("SUPP002", 1000, ActKind::complementary, 3, {}, 2),  // no tariff in grid 1
      make("SUPP003", 1000, ActKind::complementary, 3),
      make("SUPP004", 1000, ActKind::complementary, 4),
      make("SUPP005", 1000, ActKind::complementary, 2),
      make("ISOL001", 1000, ActKind::isolated, 3),
  };
  // Rows are id, parent id, number and label. The chapter argument of make is one of these ids: 3
  // stands for 19.02.03, and 2 for 19.02.
  domain::Chapters chapters({{1, std::nullopt, "19", domain::SharedText("19")},
                             {2, 1, "19.02", domain::SharedText("19.02")},
                             {3, 2, "19.02.03", domain::SharedText("19.02.03")},
                             {4, 2, "19.02.04", domain::SharedText("19.02.04")}});
  domain::Rules rules;
  const domain::Period always{day(2000, 1, 1)};
  // Rates are in thousandths: association code 1 counts in full, 2 and 3 count for half, and the
  // complement rate below is full. They exist for grid 1 alone.
  for (std::uint8_t n = 1; n <= 3; ++n)
    rules.association_rates[{*domain::AssociationCode::from_value(n), domain::GridCode{1}}] =
        domain::Timeline<domain::Rate>({{always, domain::Rate{n == 1 ? 1000u : 500u}}});
  rules.complement_rates[domain::GridCode{1}] =
      domain::Timeline<domain::Rate>({{always, domain::Rate{1000}}});
  return domain::Nomenclature(release(day(2025, 1, 1)), std::move(acts), std::move(chapters),
                              {{code("MAIN003"), code("MAIN001")}, {code("SUPP003"), code("MAIN001")}},
                              std::move(rules), {});
}

// Built once, on first use; callers get a const reference, so no test can change it for another.
const domain::Nomenclature& small() {
  static const domain::Nomenclature n = small_reference();
  return n;
}

// The lines name just the act; grid 1, activity 1 and 2025-06-01 come from the claim. That date
// lies inside the versions of the small reference.
billing::Claim claim_of(std::vector<std::string_view> codes) {
  billing::Claim c{
      .lines = {}, .date = day(2025, 6, 1), .grid = domain::GridCode{1}, .default_activity = activity(1)};
  for (const auto x : codes) c.lines.push_back({.act = code(x)});
  return c;
}

// A fatal assertion cannot be used in a function that returns a value, so a parse failure is
// recorded and an empty list returned.
Reminders reminders_of(const std::string& text) {
  auto r = Reminders::parse(text);
  EXPECT_THAT(r, IsOk());
  return r ? *r : Reminders{};
}

const std::string kSupplements = "[[reminders]]\nid = \"s\"\nsuggest = { chapters = [\"19.02.03\"] }\n";

TEST(Selector, MatchesCodesAndChaptersWithTheirSubChapters) {
  const auto& n = small();
  const auto matches = [&](std::vector<std::string> chapters, std::string_view act) {
    // MAIN002 is listed by code in each selector here, so a match on another act can come from its
    // chapter alone. The chapter belongs to the version, which is dereferenced below, so the act
    // must be in force on that day.
    const reminders::Selector s{{code("MAIN002")}, std::move(chapters)};
    return s.matches(n, code(act), *n.version_at(code(act), day(2025, 6, 1)));
  };
  EXPECT_TRUE(matches({"19.02"}, "SUPP001"));      // 19.02.03 is under 19.02
  EXPECT_TRUE(matches({"19.02"}, "SUPP005"));      // 19.02 itself
  EXPECT_FALSE(matches({"19.02.03"}, "SUPP005"));  // not the parent
  EXPECT_FALSE(matches({"19.02.03"}, "SUPP004"));  // nor a sibling
  EXPECT_TRUE(matches({}, "MAIN002"));             // by code, whatever the chapter
  EXPECT_FALSE(matches({"19"}, "MAIN001"));        // no chapter at all
}

// ---------------------------------------------------------------- suggestions

TEST(Completeness, KeepsOnlyComplementsThatAddNoIssue) {
  const auto r = reminders_of(kSupplements);
  // SUPP002 has no tariff, SUPP003 is incompatible, SUPP004 sits outside the
  // chapter, ISOL001 is not complementary, SUPP005 is in the parent chapter.
  EXPECT_THAT(suggest(small(), r, claim_of({"MAIN001"})), ElementsAre(Suggestion{0, code("SUPP001")}));
  // Already coded anywhere: nothing more.
  EXPECT_THAT(suggest(small(), r, claim_of({"MAIN001", "SUPP001"})), IsEmpty());
  // No reminders, no lines, a complementary or unpriced billed act: nothing.
  EXPECT_THAT(suggest(small(), Reminders{}, claim_of({"MAIN001"})), IsEmpty());
  EXPECT_THAT(suggest(small(), r, claim_of({})), IsEmpty());
  EXPECT_THAT(suggest(small(), r, claim_of({"SUPP005"})), IsEmpty());
  // The acts start on 2025-01-01, so a month earlier MAIN001 has no version and no price.
  auto early = claim_of({"MAIN001"});
  early.date = day(2024, 12, 1);
  EXPECT_THAT(suggest(small(), r, early), IsEmpty());
  // MAIN001 has no price in grid 2. SUPP002 does, but that is not enough when the billed act
  // itself is unpriced.
  auto wrong_grid = claim_of({"MAIN001"});
  wrong_grid.grid = domain::GridCode{2};
  EXPECT_THAT(suggest(small(), r, wrong_grid), IsEmpty());
}

TEST(Completeness, EachComplementIsTriedOnceForTheFirstLineThatCallsForIt) {
  const auto r = reminders_of(kSupplements);
  // Both accept SUPP001: one suggestion, on the first line.
  EXPECT_THAT(suggest(small(), r, claim_of({"MAIN002", "MAIN001"})),
              ElementsAre(Suggestion{0, code("SUPP001")}));
  // A reminder that only fires after MAIN001 puts it on MAIN001's line.
  const auto after_main1 = reminders_of(
      "[[reminders]]\nid = \"m\"\nwhen = { codes = [\"MAIN001\"] }\nsuggest = { chapters = [\"19.02.03\"] "
      "}\n");
  EXPECT_THAT(suggest(small(), after_main1, claim_of({"MAIN002", "MAIN001"})),
              ElementsAre(Suggestion{1, code("SUPP001")}));
  // An exception in one reminder does not stop a later one.
  const auto excepted = reminders_of(
      "[[reminders]]\nid = \"a\"\nsuggest = { chapters = [\"19\"] }\nexcept = [\"SUPP001\"]\n"
      "[[reminders]]\nid = \"b\"\nsuggest = { codes = [\"SUPP001\"] }\n");
  // Chapter 19 covers SUPP001 through 19.02.03, and the first reminder excepts it; the second
  // names it by code and still brings it in.
  EXPECT_THAT(suggest(small(), excepted, claim_of({"MAIN002"})), ElementsAre(Suggestion{0, code("SUPP001")}));
  // MAIN002 accepts no complement other than SUPP001, so once that is excepted nothing remains.
  const auto only_excepted = reminders_of(
      "[[reminders]]\nid = \"a\"\nsuggest = { chapters = [\"19\"] }\nexcept = [\"SUPP001\", \"SUPP005\"]\n");
  EXPECT_THAT(suggest(small(), only_excepted, claim_of({"MAIN002"})), IsEmpty());
}

TEST(Completeness, ExistingGeneralIssuesDoNotBlockSuggestions) {
  const auto r = reminders_of(kSupplements);
  // MAIN003 and MAIN001 are incompatible already; adding SUPP001 adds nothing new.
  EXPECT_THAT(suggest(small(), r, claim_of({"MAIN003", "MAIN001"})),
              ElementsAre(Suggestion{0, code("SUPP001")}));
}

TEST(Completeness, TheBuiltInReminderOverTheBuiltInReference) {
  const auto reference = storage::bundled();
  ASSERT_THAT(reference, IsOk());
  const auto r = reminders::bundled();
  ASSERT_THAT(r, IsOk());
  auto claim = claim_of({"AAJA006"});
  claim.lines[0].activity = activity(1);
  // EAMA001, EAMA002, PAFA010 and YYYY189 lie outside chapter 19.02.03.
  EXPECT_THAT(suggest(*reference, *r, claim), ElementsAre(Suggestion{0, code("YYYY188")}));
}

}  // namespace
}  // namespace ccam::completeness
