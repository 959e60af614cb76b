// The reader of the CNAM tariff table on small tables: what it takes from the sheet's
// irregular cells, and the clear error it gives for a table it cannot read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "release_table.h"
#include "standin.h"
#include "testing/result_matchers.h"

namespace ccam::tools {
namespace {

namespace d = ccam::domain;

// Supplies what the table reader needs beforehand: a reference for release 81 dated 1 January
// 2026, with optional rule lines. The reader compares the table's heading with this release.
// EXPECT is used because a fatal ASSERT works only in a function returning void.
d::Nomenclature base(const std::string& rules = "") {
  auto parsed = parse_standin("release 81 2026-01-01 2026-01-01\n" + rules);
  EXPECT_THAT(parsed, IsOk());
  return std::move(parsed).value();
}

// Three grids: two of the first column (one of them for the surgeons), one of the second.
const std::string kReadings =
    "# grids\n"
    "column 1,3 1\n"
    "column 2 2\n"
    "modifier K 1-3 | par les chirurgiens\n"
    "modifier A 4 | Anesthésie\n"
    "modifier B 1-3 | Radiographie au bloc\n"
    "modifier P 1-9 | médecins généralistes\n"
    "price K 3 1 | réalisés par les chirurgiens\n"
    "price K 3 2 | Par dérogation, les chirurgiens\n"
    "price A 1 * | moins de 4 ans\n"
    "price B 1 1,2 | Radiographie au bloc\n"
    "price P 1 3 | médecins généralistes\n";

// Parses readings under the name modifiers.txt, which the expected error messages quote. Passing
// an empty text gives a reader with no grid columns and no modifiers.
Readings readings(const std::string& text = kReadings) {
  auto parsed = parse_readings(text, "modifiers.txt");
  EXPECT_THAT(parsed, IsOk());
  return std::move(parsed).value();
}

const std::string kHeading = "CNAM - CCAM version 81 applicable 01/01/2026,,,,,,,,,,\n";
// A row with an empty first cell continues the modifier above it, so K has four lines, counted
// from 1. The third is the surgeons' line with its amounts, +6,50% and 25%; the fourth has a text
// but no amounts, and that text wraps inside its quotes.
const std::string kModifiers = "19.03,,MODIFICATEURS,,,,,,,,\n"
                               "K,,Majoration pour les sages-femmes,,,+20%,+20%,,,,\n"
                               ",,Majoration pour les chirurgiens-dentistes,,,+30%,+30%,,,,\n"
                               ",,Majoration pour les actes réalisés par les chirurgiens,,,\"+6,50%\",25%,,,,\n"
                               ",,\"Par dérogation, les chirurgiens\n  en honoraires différents\",,,,,,,,\n"
                               "B,,Radiographie au bloc,,,0.49,+49%,,,,\n"
                               "A,,Anesthésie chez un patient de moins de 4 ans,,,23.00,23.00,,,,\n"
                               "P,,Urgence par les médecins généralistes,,,35.00,35.00,,,,\n";

TEST(TariffTable, ReadsActsChaptersAndModifiersFromTheSheetsCells) {
  // The irregular cells are deliberate: a label wrapped in quotes with a trailing space, a
  // no-break space in the modifier list, a price written with a space after its comma, and a row
  // repeating activity 4, phase 0. The bracketed row belongs to the act above it and also carries
  // the complements in parentheses.
  const std::string table = kHeading +
                            "1,,SYSTÈME NERVEUX,,,,,,,,\n"
                            "01.01.01,,Explorations,,,,,,,,\n"
                            "AHQB024,,\"Électromyographie de 3 à 6 muscles\n  striés \",1,0,67.05,60.66,RC,,2,ATM\n"
                            "\"[A,\xc2\xa0P ]\",,\"(YYYY188, ZZLP025)\",,,,,,,,\n"
                            ",,anesthésie,4,0,\"248, 15\",Non pris en charge,,AP,1,ADA\n"
                            ",,anesthésie,4,0,1.00,1.00,,,1,ADA\n"
                            "18,,GESTES COMPLÉMENTAIRES,,,,,,,,\n"
                            "ZZLP025,,Anesthésie complémentaire,1,0,Non pris en charge,Non pris en charge,,,1,ADA\n" +
                            kModifiers;
  auto read = read_tariff_table(table, base(), readings());
  ASSERT_THAT(read, IsOk());
  const auto date = *d::Date::from_ymd(2026, 1, 1);

  const auto* v = read->version_at(*d::ActCode::from_str("AHQB024"), date);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->long_label.str(), "Électromyographie de 3 à 6 muscles striés");
  // RC stands on the row of activity 1 and AP on that of activity 4, yet both end up on the act's
  // version.
  EXPECT_EQ(v->reimbursement, d::Reimbursement::under_conditions);
  EXPECT_TRUE(v->prior_agreement);
  EXPECT_EQ(v->kind, d::ActKind::isolated);
  // Fatal because the lines below index both activities.
  ASSERT_EQ(v->activities.size(), 2u);
  EXPECT_EQ(v->activities[1].phases.size(), 1u);  // the repeated phase keeps its first row
  // Each grid at its column's price; no price where the column has none.
  EXPECT_EQ(v->activities[0].phases[0].prices.entries(),
            (std::vector<std::pair<d::GridCode, d::Cents>>{
                {d::GridCode{1}, d::Cents{6705}}, {d::GridCode{2}, d::Cents{6066}}, {d::GridCode{3}, d::Cents{6705}}}));
  // The second column reads "Non pris en charge", so grid 2 has no entry at all, which differs
  // from a price of zero. The amount is 248.15 from the first row, not the 1.00 of the repeated
  // one.
  EXPECT_EQ(v->activities[1].phases[0].prices.entries(),
            (std::vector<std::pair<d::GridCode, d::Cents>>{{d::GridCode{1}, d::Cents{24815}},
                                                           {d::GridCode{3}, d::Cents{24815}}}));
  // The act's list, each activity keeping the modifiers that are for it.
  const auto P = *d::ModifierCode::create('P');
  const auto A = *d::ModifierCode::create('A');
  // The readings decide the split: A is for activity 4, P for activities 1 to 9. The act's single
  // list thus gives P to both activities and A to the second.
  EXPECT_TRUE(v->activities[0].modifiers.contains(P));
  EXPECT_FALSE(v->activities[0].modifiers.contains(A));
  EXPECT_TRUE(v->activities[1].modifiers.contains(P));
  EXPECT_TRUE(v->activities[1].modifiers.contains(A));
  // Complements are not split: both activities receive the two acts of the list.
  for (const auto& activity : v->activities) EXPECT_EQ(activity.complements.size(), 2u);
  const auto* complement = read->version_at(*d::ActCode::from_str("ZZLP025"), date);
  // ZZLP025 is complementary through its place in chapter 18, and not reimbursable with "Non pris
  // en charge" in both columns.
  EXPECT_EQ(complement->kind, d::ActKind::complementary);
  EXPECT_EQ(complement->reimbursement, d::Reimbursement::not_reimbursable);
  EXPECT_EQ(read->version_at(*d::ActCode::from_str("AHQB024"), *d::Date::from_ymd(2025, 12, 31)), nullptr);

  // "1" is chapter 01, and 01.01 left out gets a chapter that says so.
  std::vector<std::pair<std::string, std::string>> chapters;
  for (const auto& [id, c] : read->chapters().all()) chapters.emplace_back(c.number, c.label.str());
  // A superset is enough, because the table also opens chapters 18 and 19.03.
  EXPECT_THAT(chapters, ::testing::IsSupersetOf({std::pair<std::string, std::string>{"01", "SYSTÈME NERVEUX"},
                                                 {"01.01", "Intitulé absent de la table tarifaire"},
                                                 {"01.01.01", "Explorations"}}));
  // The three steps are 01, 01.01 and 01.01.01, including the one the sheet leaves out.
  EXPECT_EQ(read->chapter_path(*v).size(), 3u);

  // Returns a coefficient of 0 and a fixed part of -1 when the modifier has no tariff in the grid,
  // a pair that no expected tariff uses. The literals are typed so that both branches of the
  // conditional yield the same pair type.
  const auto tariff = [&](char m, std::uint16_t grid) {
    const auto* t = read->rules().modifier_tariff(*d::ModifierCode::create(m), d::GridCode{grid}, date);
    return t ? std::pair{t->coefficient.value, t->fixed.value} : std::pair{0u, std::int64_t{-1}};
  };
  // The line each grid reads, in the grid's column; a grid it is not priced in has none.
  EXPECT_EQ(tariff('K', 1), std::pair(1065u, std::int64_t{0}));
  EXPECT_EQ(tariff('K', 2), std::pair(1250u, std::int64_t{0}));
  EXPECT_EQ(tariff('K', 3), std::pair(0u, std::int64_t{-1}));
  EXPECT_EQ(tariff('B', 1), std::pair(1490u, std::int64_t{0}));
  EXPECT_EQ(tariff('B', 3), std::pair(0u, std::int64_t{-1}));
  // A is priced with *, so all three grids get its 23.00 euros, whichever column they read.
  EXPECT_EQ(tariff('A', 2), std::pair(1000u, std::int64_t{2300}));
  EXPECT_EQ(tariff('A', 3), std::pair(1000u, std::int64_t{2300}));
  EXPECT_EQ(tariff('P', 3), std::pair(1000u, std::int64_t{3500}));
  EXPECT_EQ(tariff('P', 1), std::pair(0u, std::int64_t{-1}));
  EXPECT_EQ(read->rules().modifier_tariff(*d::ModifierCode::create('K'), d::GridCode{2}, date)->label.str(),
            "Majoration pour les actes réalisés par les chirurgiens");
  EXPECT_EQ(read->labels().modifiers.at(*d::ModifierCode::create('K')).str(),
            "Majoration pour les actes réalisés par les chirurgiens");
}

TEST(TariffTable, ATableItCannotReadIsAnErrorNamingTheLine) {
  struct Case {
    std::string body;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"AAAA001,,Acte,1,0,12.345,1.00,,,,\n", "line 2: \"12.345\" is not a price"},
           {"AAAA001,,Acte,1,0,1.00,1.00,,,,\nAAAA001,,Acte,1,0,1.00,1.00,,,,\n", "line 3: act AAAA001 is listed twice"},
           {"AAAA001,,,1,0,1.00,1.00,,,,\n", "line 2: act AAAA001 has no label"},
           {"AAAA001,,Acte,1,0,1.00,1.00,,,,\n\"[F, PS]\",,,,,,,,,,\n", "line 3: \"PS\" is not a modifier"},
           {"AAAA001,,\"Acte,1,0,1.00,1.00,,,,\n", "line 2: a quoted field is not closed"},
           {"01,,,,,,,,,,\n", "line 2: chapter 01 has no heading"},
           {"AAAA001,,Acte,1,0,1.00,1.00,,,,\n19.03,,MODIFICATEURS,,,,,,,,\nK,,Majoration,,,+vingt%,+20%,,,,\n",
            "line 4: \"+vingt%\" is not a modifier's percentage or amount"},
           {",,,,,,,,,,\n", "line 2: the table holds no act"},
       }) {
    SCOPED_TRACE(c.body);
    // Empty readings are enough here, as these errors are raised before a reading is needed.
    auto read = read_tariff_table(kHeading + c.body, base(), readings(""));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
  // The heading on the first line, with the release described.
  const std::string kNoHeading =
      "line 1: the table does not start with its release heading (\"CNAM - CCAM version N applicable DD/MM/YYYY\")";
  // A heading that can be read but names another release gets its own message with both numbers. A
  // heading without a number, a column header, a table starting with an act and an empty text
  // share the other one.
  for (const auto& [table, error] : std::vector<std::pair<std::string, std::string>>{
           {"CNAM - CCAM version 78 applicable 01/02/2025,,,\nAAAA001,,Acte,1,0,1.00,1.00\n",
            "line 1: the table is release 78, not 81"},
           {"AAAA001,,Acte,1,0,1.00,1.00\n", kNoHeading},
           {"Code,,Texte,Activité\nAAAA001,,Acte,1,0,1.00,1.00\n", kNoHeading},
           {"CNAM - CCAM version applicable,,,\nAAAA001,,Acte,1,0,1.00,1.00\n", kNoHeading},
           {"", kNoHeading},
       }) {
    SCOPED_TRACE(table);
    auto read = read_tariff_table(table, base(), readings(""));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), error);
  }
  // The byte 0xff cannot occur in UTF-8, so a label holding it must be refused; the wording of the
  // error is left open.
  EXPECT_FALSE(read_tariff_table(kHeading + "AAAA001,,\xff,1,0,1.00,1.00\n", base(), readings("")).has_value());
}

// A reading that does not rest on the table, or leaves part of it unread, stops the build.
TEST(TariffTable, AReadingThatDoesNotMatchTheTableIsAnErrorNamingItsLine) {
  // The act accepts K, which the standard readings cover, so an error in the cases below comes
  // from the reading or rule under test.
  const std::string act = "AAAA001,,Acte,1,0,1.00,1.00,,,,\n\"[K]\",,,,,,,,,,\n";
  struct Case {
    std::string readings;
    std::string rules;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {kReadings + "modifier J 1 | transitoire\n", "", "modifiers.txt line 13: modifier J is not in the table"},
           {kReadings + "price K 1 1 | par les dentistes\n", "",
            "modifiers.txt line 13: \"par les dentistes\" is not in the text of modifier K"},
           {kReadings + "price K 4 3 | Par dérogation\n", "", "modifiers.txt line 13: line 4 of modifier K gives no amount"},
           {kReadings + "price A 1 1 | moins de 4 ans\n", "", "modifiers.txt line 13: modifier A is priced twice in grid 1"},
           {kReadings + "price A 1 4 | moins de 4 ans\n", "", "modifiers.txt line 13: grid 4 has no column"},
           {kReadings, "grid 32 1 2026-01-01 - 5\n", "modifiers.txt: grid 5 of the rules has no column"},
           {"column 1 1\nmodifier K 1 | chirurgiens\nmodifier A 4 | Anesthésie\nmodifier P 1 | Urgence\n", "",
            "line 10: modifier B has no reading in modifiers.txt"},
       }) {
    SCOPED_TRACE(c.error);
    // The rules enter through the base reference, not the readings; this is how the grid 5 case
    // reaches the reader.
    auto read = read_tariff_table(kHeading + act + kModifiers, base(c.rules), readings(c.readings));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
  auto unread = read_tariff_table(kHeading + "AAAA001,,Acte,1,0,1.00,1.00,,,,\n\"[K, J]\",,,,,,,,,,\n" + kModifiers,
                                  base(), readings());
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error(), "line 2: modifier J of act AAAA001 has no reading in modifiers.txt");

  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {"column 1 3\n", "modifiers.txt line 1: the column is 1 or 2"},
           {"column 1 1\ncolumn 1 2\n", "modifiers.txt line 2: grid 1 has two columns"},
           {"modifier K 1\n", "modifiers.txt line 1: the table's words are missing"},
           {"modifier K 0 | x\n", "modifiers.txt line 1: an activity is 1 to 9"},
           {"modifier KK 1 | x\n", "modifiers.txt line 1: not a modifier: KK"},
           {"modifier K 1 | x\nmodifier K 2 | y\n", "modifiers.txt line 2: modifier K is read twice"},
           {"price K 1 | x\n", "modifiers.txt line 1: price: 3 fields expected"},
           {"price K 1 3-1 | x\n", "modifiers.txt line 1: empty range: 3-1"},
           {"tariff K 1 | x\n", "modifiers.txt line 1: unknown item: tariff"},
       }) {
    auto parsed = parse_readings(text, "modifiers.txt");
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), error);
  }
}

}  // namespace
}  // namespace ccam::tools
