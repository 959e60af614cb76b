/*
 * Tests how the tables of a release are assembled into a nomenclature, from the check for missing
 * tables to versions, chapters, rules and labels. Many tests copy one synthetic release, edit its
 * rows and wrap the copy in a MemorySource, which also records the tables opened. Others call a
 * single step, such as versions_since, chapters, rules or labels, with a few rows of their own.
 * Refused input is compared with an exact IngestError. The last test goes through from_archives,
 * from zipped bytes to prices.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "ingest/assemble.h"
#include "ingest/entry.h"
#include "support/builders.h"
#include "support/release.h"
#include "testing/result_matchers.h"

namespace ccam::ingest {
namespace {

namespace d = ccam::domain;
using ::ccam::testing::activity;
using ::ccam::testing::day;
using ::ccam::testing::MemorySource;
using ::ccam::testing::mod;
using ::ccam::testing::phase;
using ::ccam::testing::synthetic_code;
using ::ccam::testing::synthetic_release;
using ::ccam::testing::TextRelease;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One synthetic release of 1,000 acts, copied by each test that edits it.
const TextRelease& base_release() {
  static const TextRelease release = synthetic_release();
  return release;
}

// The tables of an edited copy of the base release; only the edited ones are written anew.
MemorySource source_of(const TextRelease& release) {
  static const auto base_files = base_release().files();
  MemorySource source;
  source.tables = release.files(base_release(), base_files);
  source.text = release.text;
  return source;
}

// A new source is built for each call, so edits and the list of opened tables do not carry over.
// History starts in 2020 unless a test says otherwise.
IngestResult<d::Nomenclature> assemble_of(const TextRelease& release, d::Date since = day(2020, 1, 1)) {
  MemorySource source = source_of(release);
  return assemble::assemble(source, since);
}

TEST(Assemble, RefusesIncompleteReleasesBeforeReadingThem) {
  MemorySource source = source_of(base_release());
  source.tables.erase("R_TB19");
  source.tables.erase("R_TB22");
  EXPECT_THAT(assemble::assemble(source, day(2025, 1, 1)),
              IsError(IngestError::missing_tables({"R_TB19", "R_TB22"})));
  // R_ACTE is erased last but expected first: the error does not list tables in the order of their
  // removal.
  source.tables.erase("R_ACTE");
  EXPECT_THAT(assemble::assemble(source, day(2025, 1, 1)),
              IsError(IngestError::missing_tables({"R_ACTE", "R_TB19", "R_TB22"})));
  EXPECT_THAT(source.opened, IsEmpty());

  MemorySource nothing;
  const auto empty = assemble::assemble(nothing, day(2025, 1, 1));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().tables.size(), 21u);

  // An act table without a record ends the import before any other table is opened.
  TextRelease no_acts = base_release();
  // The table is still present, so the check for missing tables passes and the failure comes from
  // counting acts. R_ACTE must therefore be the first table read.
  no_acts["R_ACTE"].rows.clear();
  MemorySource bare = source_of(no_acts);
  EXPECT_THAT(assemble::assemble(bare, day(2025, 1, 1)), IsError(IngestError::too_few_acts(0)));
  EXPECT_THAT(bare.opened, ElementsAre("R_ACTE"));
}

TEST(Assemble, CountsTheActsInForceOnTheEffectiveDate) {
  // Every act of the base release has a version from 2024-01-01 on.
  ASSERT_THAT(assemble_of(base_release()), IsOk());

  // The minimum is 1000 acts. Dropping the rows of act 999, the last of the zero-based codes,
  // leaves one too few.
  TextRelease fewer = base_release();
  auto& acts = fewer["R_ACTE"].rows;
  const std::string last = synthetic_code(999).str();
  std::erase_if(acts, [&](const auto& row) { return row[0] == last; });
  EXPECT_THAT(assemble_of(fewer), IsError(IngestError::too_few_acts(999)));

  // A history start after the effective date leaves nothing in force on it.
  EXPECT_THAT(assemble_of(base_release(), day(2024, 6, 1)), IsError(IngestError::too_few_acts(0)));

  // The effective date is the latest one read, even from a row that gives no version:
  // it loses to a row of the same effective date modified later.
  TextRelease later = base_release();
  const std::string first = synthetic_code(0).str();
  // Both rows take effect on the same day and were modified in March and April: the April row
  // gives the version, while 2025-06-01 becomes the release's effective date.
  later["R_ACTE"].add({{"COD_ACTE", first}, {"DT_MODIF", "20250301"}, {"DT_EFFET", "20250601"}, {"TYPE_COD", "0"},
                       {"REMBOU_COD", "1"}, {"ENTENTE", "N"}, {"NOM_LONG", "Perdant"}});
  later["R_ACTE"].add({{"COD_ACTE", first}, {"DT_MODIF", "20250401"}, {"DT_EFFET", "20250601"}, {"TYPE_COD", "0"},
                       {"REMBOU_COD", "1"}, {"ENTENTE", "N"}, {"NOM_LONG", "Gagnant"}});
  auto reference = assemble_of(later);
  ASSERT_THAT(reference, IsOk());
  EXPECT_EQ(reference->release().effective_date, day(2025, 6, 1));
  EXPECT_EQ(reference->version_at(synthetic_code(0), day(2025, 6, 1))->long_label.str(), "Gagnant");
}

TEST(Assemble, KeepsThePairsOfKnownActsAndReadsTheReleaseNumber) {
  TextRelease release = base_release();
  // An unknown act on either side is enough to drop a pair, hence one row for each side; the count
  // below stays at 20.
  release["R_INCOMPATIBILITES"].rows.push_back({synthetic_code(0).str(), "ZZZZ999"});
  release["R_INCOMPATIBILITES"].rows.push_back({"ZZZZ998", synthetic_code(51).str()});
  auto reference = assemble_of(release);
  ASSERT_THAT(reference, IsOk());
  EXPECT_TRUE(reference->incompatible(synthetic_code(0), synthetic_code(1)));
  EXPECT_TRUE(reference->incompatible(synthetic_code(50), synthetic_code(51)));
  EXPECT_EQ(reference->incompatible_pairs().size(), 20u);  // the base release's own
  EXPECT_EQ(reference->release().number, 71u);

  // The number is taken from the second line, trimmed, with an optional plus sign, and divided by
  // 100 without rounding: 7199 gives 71 and 99 gives 0. The 32-bit range applies before the
  // division, so 4294967295 gives 42949672 while 429496729500 is refused, though its hundredth
  // would fit. A blank second line is not skipped.
  const struct {
    std::optional<std::string_view> text;
    std::optional<std::uint32_t> number;
  } numbers[] = {
      {"CCAM\n7100\r\n", 71},     {"CCAM\n+7199\n", 71},  {"CCAM\n  99 \n", 0},   {"CCAM\n71.00\n", std::nullopt},
      {"7100", std::nullopt},     {std::nullopt, std::nullopt}, {"CCAM\n\n7100\n", std::nullopt},
      {"CCAM\n-7100\n", std::nullopt}, {"CCAM\n+\n", std::nullopt}, {"CCAM\n429496729500", std::nullopt},
      {"CCAM\n4294967295", 42949672},
  };
  for (const auto& c : numbers) EXPECT_EQ(assemble::release_number(c.text), c.number) << c.text.value_or("(none)");
}

TEST(Assemble, GridPeriodsEndTheDayAfterTheirLastDay) {
  // Tables give the last day included; a Period ends on the first day excluded. Thus 2024-12-31
  // becomes 2025-01-01, and 2024-02-28 becomes 2024-02-29 in a leap year.
  EXPECT_EQ(assemble::period(day(2024, 1, 1), day(2024, 12, 31)), (d::Period{day(2024, 1, 1), day(2025, 1, 1)}));
  EXPECT_EQ(assemble::period(day(2024, 1, 1), day(2024, 2, 28)), (d::Period{day(2024, 1, 1), day(2024, 2, 29)}));
  EXPECT_EQ(assemble::period(day(2024, 1, 1), std::nullopt), (d::Period{day(2024, 1, 1), std::nullopt}));
  // The largest date has no following day, so it is kept as the end.
  const d::Date last = d::Date::max();
  EXPECT_EQ(assemble::period(day(2024, 1, 1), last), (d::Period{day(2024, 1, 1), last}));
}

// Makes rows of one and the same act, so a list of them is that act's history. Mind the order: the
// arguments are effective then modified, while the row is filled with modified first.
tables::ActRow act_row(d::Date effective, d::Date modified, std::optional<d::Date> end = std::nullopt,
                       std::string label = "x") {
  tables::ActRow row{::ccam::testing::code("AAFA001"), modified, effective, end, {}, 0, {}, 1, false, "", label};
  return row;
}

TEST(Assemble, CutsVersionsFromTheHistoryStart) {
  using Cut = std::vector<d::Period>;
  const auto y = [](int year, unsigned m = 1, unsigned dd = 1) { return day(year, m, dd); };
  // A version runs from its effective date to its own end or the next effective date, whichever
  // comes first, and is then clipped to the history start. In the first case 2020 to 2023 ends
  // before 2024 and vanishes, while the version from 2023 is clipped to start in 2024. Rows need
  // not come in date order, as the second case shows; versions come out ascending.
  const struct {
    const char* what;
    std::vector<tables::ActRow> rows;
    d::Date since;
    Cut versions;
  } cases[] = {
      {"the first ended before the history start",
       {act_row(y(2020), y(2020)), act_row(y(2023), y(2023))}, y(2024), {{y(2024), std::nullopt}}},
      {"both kept, the first clipped",
       {act_row(y(2023), y(2023)), act_row(y(2020), y(2020))}, y(2022, 6), {{y(2022, 6), y(2023)}, {y(2023), {}}}},
      {"an own end before the next effective date leaves a gap",
       {act_row(y(2020), y(2020), y(2020, 6)), act_row(y(2021), y(2021))}, y(2019),
       {{y(2020), y(2020, 6)}, {y(2021), {}}}},
      {"an own end after the next effective date is cut there",
       {act_row(y(2020), y(2020), y(2022)), act_row(y(2021), y(2021))}, y(2019), {{y(2020), y(2021)}, {y(2021), {}}}},
      {"an end on the effective date gives nothing", {act_row(y(2020), y(2020), y(2020))}, y(2019), {}},
      {"the last row ends on its own end", {act_row(y(2020), y(2020), y(2021, 3))}, y(2019), {{y(2020), y(2021, 3)}}},
      {"one modification date: the later effective date replaces the earlier",
       {act_row(y(2020), y(2019, 12)), act_row(y(2021), y(2019, 12))}, y(2019), {{y(2021), {}}}},
  };
  for (const auto& c : cases) {
    Cut got;
    for (const auto& act : assemble::acts(assemble::versions_since(c.rows, c.since)))
      for (const auto& v : act.versions()) got.push_back(v.period);
    EXPECT_EQ(got, c.versions) << c.what;
  }

  // Of two rows effective the same day, the one modified last (then read last) survives.
  const auto pending = assemble::versions_since(
      {act_row(y(2021), y(2021, 5), {}, "mai"), act_row(y(2021), y(2021, 3), {}, "mars"),
       act_row(y(2021), y(2021, 5), {}, "mai, relu")},
      y(2019));
  ASSERT_EQ(pending.size(), 1u);
  // The modification date is part of the key, so the second row modified in May replaced the
  // first, and the March row lost by its earlier date.
  EXPECT_EQ(pending.begin()->first.modified, y(2021, 5));
  EXPECT_EQ(pending.begin()->second.row.long_label, "mai, relu");
}

TEST(Assemble, AttachesChildRowsToKeptVersionsOnly) {
  TextRelease release = base_release();
  const std::string c = "ZZZZ001";
  // Both rows take effect on 2021-01-01 and differ in modification date and label, so just one can
  // survive. Their coded columns are checked further down, such as SEXE 2 as female.
  const auto act = [&](const char* modified, const char* label) {
    release["R_ACTE"].add({{"COD_ACTE", c}, {"DT_MODIF", modified}, {"DT_EFFET", "20210101"}, {"TYPE_COD", "1"},
                           {"SEXE", "2"}, {"REMBOU_COD", "3"}, {"ENTENTE", "O"}, {"NOM_COURT", "Court"},
                           {"NOM_LONG", label}, {"MENU_COD", "111"}});
  };
  // The winner is added first, so reading order cannot be what makes it win.
  act("20210501", "Retenu");
  act("20210301", "Écarté");
  // Rows hang together by code and date. An activity points to its act by the modification date
  // and has its own date, 20210601, which phases, modifiers and associations repeat; a phase has
  // 20210701, which the prices repeat. A row whose date does not match is dropped.
  for (const char* modified : {"20210301", "20210501"}) {
    const std::string a = modified[5] == '5' ? "1" : "2";  // activity 2 only under the dropped row
    release["R_ACTE_IVITE"].rows.push_back({c, modified, a, "20210601"});
    release["R_ACTE_IVITE_PHASE"].rows.push_back({c + a, "20210601", "0", "20210701", "", "12"});
    release["R_PU_BASE"].rows.push_back({c + a + "0", "20210701", "3", "10.00"});
    release["R_PU_BASE"].rows.push_back({c + a + "0", "20210701", "1", "20.00"});
    release["R_PU_BASE"].rows.push_back({c + a + "0", "20210701", "3", "30.00"});  // a second price of grid 3
    for (const char* m : {"Z", "A", "Z"}) release["R_ACTIVITE_MODIFICATEUR"].rows.push_back({c + a, "20210601", m});
    for (int twice = 0; twice < 2; ++twice)
      release["R_ASSOCIATIONS"].rows.push_back({c + a, "20210601", synthetic_code(3).str() + "1", "6"});
  }
  // Child rows pointing to no version, or to a version's wrong date, leave no trace.
  release["R_ACTE_IVITE_PHASE"].rows.push_back({c + "1", "20200101", "5", "20210701", "", ""});
  // The code fits phase 0 of activity 1, but the date does not, so grid 4 must not show up among
  // the prices.
  release["R_PU_BASE"].rows.push_back({c + "10", "20200101", "4", "99.00"});
  release["R_ASSOCIATIONS"].rows.push_back({"ZZZZ002" + std::string("1"), "20210601", "AAAA0011", "5"});

  auto reference = assemble_of(release);
  ASSERT_THAT(reference, IsOk());
  const d::Act* found = reference->act(*d::ActCode::from_str(c));
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->versions().size(), 1u);
  const d::ActVersion& v = found->versions()[0];
  EXPECT_EQ(v.long_label.str(), "Retenu");
  EXPECT_EQ(v.kind, d::ActKind::procedure);
  EXPECT_EQ(v.sex, d::Sex::female);
  EXPECT_EQ(v.reimbursement, d::Reimbursement::under_conditions);
  EXPECT_TRUE(v.prior_agreement);
  EXPECT_EQ(v.chapter, 111u);
  // Activity 2 hung on the March row and went with it.
  ASSERT_EQ(v.activities.size(), 1u);
  const d::Activity& a = v.activities[0];
  EXPECT_EQ(a.code, activity(1));
  // Modifiers are a set of bits, so Z, A, Z leaves two bits and no trace of order or repetition.
  EXPECT_EQ(a.modifiers.bits, (std::uint64_t{1} << mod('A').index()) | (std::uint64_t{1} << mod('Z').index()));
  EXPECT_THAT(a.complements, ElementsAre(d::ActivityRef{synthetic_code(3), activity(1)}));
  ASSERT_EQ(a.phases.size(), 1u);
  EXPECT_EQ(a.phases[0].code, phase(0));
  EXPECT_EQ(a.phases[0].max_age, 12u);
  EXPECT_EQ(a.phases[0].min_age, std::nullopt);
  // Prices come out sorted by grid. For grid 3 the first one read, 10.00, is kept and 30.00 is
  // ignored, the reverse of chapters and labels, where the last row wins.
  EXPECT_EQ(a.phases[0].prices.entries(),
            (std::vector<std::pair<d::GridCode, d::Cents>>{{d::GridCode{1}, d::Cents{2000}},
                                                            {d::GridCode{3}, d::Cents{1000}}}));

  // A bad activity code fails even in a row whose version is not kept.
  TextRelease bad = base_release();
  // No act row exists for ZZZZ009, yet the import fails: activity codes are validated whether or
  // not the row finds a version.
  bad["R_ACTE_IVITE"].rows.push_back({"ZZZZ009", "20210101", "X", "20210101"});
  EXPECT_THAT(assemble_of(bad), IsError(IngestError::invalid_value("R_ACTE_IVITE", "ACTIV_COD", "X")));
}

TEST(Assemble, NumbersChaptersFromTheirParents) {
  using Row = tables::MenuRow;
  // Columns are id, rank, label and parent id. A number is the parent's number, a dot and the rank
  // on at least two digits: 19 then 19.02, while 100 stays whole. A row whose parent is absent,
  // such as 1 or 8, is left out and its children start at the top level. Rows in or under a loop
  // (9, 10, 11, 15) are dropped. Of the two rows 12 the last counts, so 13 becomes 04.01.
  std::vector<Row> rows = {
      {1, 1, "Racine", 0},      {2, 19, "Chapitre", 1},   {3, 2, "Sous-chapitre", 2}, {5, 12, "Douze", 1},
      {6, 7, "Sept", 5},        {7, 100, "Cent", 1},      {8, 4, "Orphelin", 99},     {14, 3, "Sous orphelin", 8},
      {9, 1, "Boucle", 10},     {10, 1, "Boucle", 9},     {11, 1, "Sous boucle", 9},  {12, 3, "Premier", 1},
      {12, 4, "Dernier", 1},    {13, 1, "Sous double", 12}, {15, 5, "Lui-même", 15},
  };
  const auto tree = assemble::chapters(rows);
  std::map<std::uint32_t, std::pair<std::optional<std::uint32_t>, std::string>> got;
  for (const auto& [id, chapter] : tree.all()) got[id] = {chapter.parent, chapter.number};
  const std::map<std::uint32_t, std::pair<std::optional<std::uint32_t>, std::string>> expected = {
      {2, {std::nullopt, "19"}}, {3, {2, "19.02"}},          {5, {std::nullopt, "12"}},
      {6, {5, "12.07"}},         {7, {std::nullopt, "100"}}, {14, {std::nullopt, "03"}},
      {12, {std::nullopt, "04"}}, {13, {12, "04.01"}},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(tree.get(12)->label.str(), "Dernier");
  EXPECT_EQ(tree.get(3)->label.str(), "Sous-chapitre");

  // A chain deeper than any classification stops numbering at the depth cap, instead of
  // numbers that grow with the square of its length.
  std::vector<Row> chain = {{1, 1, "Racine", 0}};
  for (std::uint32_t code = 2; code <= 41; ++code) chain.push_back({code, 1, "Niveau", code - 1});
  const auto deep = assemble::chapters(chain);
  EXPECT_EQ(deep.size(), assemble::kMaxChapterDepth);
  ASSERT_NE(deep.get(1 + assemble::kMaxChapterDepth), nullptr);
  // The root is not counted, so the deepest chapter kept has id 1 + the cap. Its number is that
  // many two-digit groups with a dot between them: a depth of 4 would give 4 * 3 - 1 = 11
  // characters.
  EXPECT_EQ(deep.get(1 + assemble::kMaxChapterDepth)->number.size(), assemble::kMaxChapterDepth * 3 - 1);
}

using Check = std::function<void(const IngestResult<d::Rules>&)>;

// The lambda keeps pointers, not copies of the text, so the arguments must outlive the check;
// string literals do.
Check fails(const char* table, const char* column, const char* text) {
  return [=](const IngestResult<d::Rules>& r) { EXPECT_THAT(r, IsError(IngestError::invalid_value(table, column, text))); };
}

TEST(Assemble, ConvertsTheRuleTables) {
  const auto tariff = [](const d::Rules& r, char m) { return r.tariffs.at({mod(m), d::GridCode{1}}).rows(); };
  // Fills one table per case and checks the rules built from it. Columns left out of a row stay
  // out, except DT_DEBUT, which the loop below supplies.
  const struct {
    const char* table;
    std::vector<std::map<std::string, std::string>> rows;
    Check check;
  } cases[] = {
      {"R_TB11", {{{"COD_MODIFI", "A"}, {"GRILLE_COD", "1"}, {"COEF", "1.5"}, {"FORFAIT", ""}, {"LIBELLE", "Nuit"}}},
       [&](const auto& r) {
         ASSERT_THAT(r, IsOk());
         // Coefficients are held in thousandths, so 1.5 is 1500, and a blank FORFAIT is zero
         // cents. A fourth decimal passes if it is zero: 1.2340 gives 1234, while 1.2345 is
         // refused.
         EXPECT_EQ(tariff(*r, 'A').at(0).second, (d::ModifierTariff{d::SharedText("Nuit"), d::Rate{1500}, d::Cents{0}}));
       }},
      {"R_TB11", {{{"COD_MODIFI", "A"}, {"GRILLE_COD", "1"}, {"COEF", "1.2340"}}},
       [&](const auto& r) { EXPECT_EQ(tariff(*r, 'A').at(0).second.coefficient, d::Rate{1234}); }},
      {"R_TB11", {{{"COD_MODIFI", "A"}, {"GRILLE_COD", "1"}, {"COEF", ""}, {"FORFAIT", "25.00"}}},
       [&](const auto& r) {
         // A blank coefficient is zero, not one. The upper limit is that of 32 bits: 4294967.295
         // is the largest value that fits, and 4294967.296 is refused.
         EXPECT_EQ(tariff(*r, 'A').at(0).second.coefficient, d::Rate{0});
         EXPECT_EQ(tariff(*r, 'A').at(0).second.fixed, d::Cents{2500});
       }},
      {"R_TB11", {{{"COD_MODIFI", "A"}, {"GRILLE_COD", "1"}, {"COEF", "4294967.295"}}},
       [&](const auto& r) { EXPECT_EQ(tariff(*r, 'A').at(0).second.coefficient, d::Rate{4294967295u}); }},
      {"R_TB11", {{{"COD_MODIFI", "A"}, {"GRILLE_COD", "1"}, {"COEF", "1.2345"}}}, fails("R_TB11", "COEF", "1.2345")},
      {"R_TB11", {{{"COD_MODIFI", "A"}, {"GRILLE_COD", "1"}, {"COEF", "-0.5"}}}, fails("R_TB11", "COEF", "-0.5")},
      {"R_TB11", {{{"COD_MODIFI", "A"}, {"GRILLE_COD", "1"}, {"COEF", "4294967.296"}}},
       fails("R_TB11", "COEF", "4294967.296")},
      {"R_TB11", {{{"COD_MODIFI", "A"}, {"GRILLE_COD", "1"}, {"FORFAIT", "1.234"}}}, fails("R_TB11", "FORFAIT", "1.234")},
      {"R_TB11", {{{"COD_MODIFI", "AB"}, {"GRILLE_COD", "1"}}}, fails("R_TB11", "COD_MODIFI", "AB")},
      // Equal starts keep the order read.
      {"R_TB11",
       {{{"COD_MODIFI", "A"}, {"GRILLE_COD", "1"}, {"LIBELLE", "un"}, {"DT_DEBUT", "20210101"}},
        {{"COD_MODIFI", "A"}, {"GRILLE_COD", "1"}, {"LIBELLE", "deux"}},
        {{"COD_MODIFI", "A"}, {"GRILLE_COD", "1"}, {"LIBELLE", "trois"}}},
       [&](const auto& r) {
         const auto rows = tariff(*r, 'A');
         ASSERT_EQ(rows.size(), 3u);
         // Rows are ordered by start. `un` was read first but starts in 2021, after the two that
         // begin in 2005 by default.
         EXPECT_EQ(rows[0].second.label.str(), "deux");
         EXPECT_EQ(rows[1].second.label.str(), "trois");
         EXPECT_EQ(rows[2].second.label.str(), "un");
       }},
      {"R_TB06", {{{"MODIFI_COD", "E"}, {"UNI_AGEMIN", ""}, {"AGE_MIN", "12"}, {"UNI_AGEMAX", "M"}, {"AGE_MAX", "+6"}}},
       [&](const auto& r) {
         // Without a unit there is no bound, even though AGE_MIN says 12. The reverse is an error:
         // a unit with a blank age is refused below. Units are case-sensitive, so `a` fails.
         EXPECT_EQ(r->age_limits.at(mod('E')).rows().at(0).second,
                   (d::AgeLimit{std::nullopt, d::AgeBound{6, d::AgeUnit::months}}));
       }},
      {"R_TB06", {{{"MODIFI_COD", "E"}, {"UNI_AGEMIN", "J"}, {"AGE_MIN", "3"}}},
       [&](const auto& r) {
         EXPECT_EQ(r->age_limits.at(mod('E')).rows().at(0).second,
                   (d::AgeLimit{d::AgeBound{3, d::AgeUnit::days}, std::nullopt}));
       }},
      {"R_TB06", {{{"MODIFI_COD", "E"}, {"UNI_AGEMIN", "A"}, {"AGE_MIN", ""}}}, fails("R_TB06", "AGE_MIN", "")},
      {"R_TB06", {{{"MODIFI_COD", "E"}, {"UNI_AGEMAX", "a"}, {"AGE_MAX", "3"}}}, fails("R_TB06", "UNI_AGEMAX", "a")},
      {"R_TB10", {{{"MODIFI_COD", "F"}, {"TOP_MULTIP", "N"}}, {{"MODIFI_COD", "U"}, {"TOP_MULTIP", "O"}}},
       [&](const auto& r) {
         // The sense is inverted: TOP_MULTIP N becomes single_use true, and O becomes false. Lower
         // case and blank are refused.
         EXPECT_TRUE(r->single_use.at(mod('F')).rows().at(0).second);
         EXPECT_FALSE(r->single_use.at(mod('U')).rows().at(0).second);
       }},
      {"R_TB10", {{{"MODIFI_COD", "F"}, {"TOP_MULTIP", "n"}}}, fails("R_TB10", "TOP_MULTIP", "n")},
      {"R_TB10", {{{"MODIFI_COD", "F"}, {"TOP_MULTIP", ""}}}, fails("R_TB10", "TOP_MULTIP", "")},
      {"R_TB02", {{{"COD_ASSONP", "+3"}, {"GRILLE_COD", "1"}, {"COEF", "0.5"}}},
       [&](const auto& r) {
         // A leading plus is accepted, and 0.5 becomes 500 thousandths. The next two cases refuse
         // codes 0 and 6.
         EXPECT_EQ(r->association_rates.at({*d::AssociationCode::from_value(3), d::GridCode{1}}).rows().at(0).second,
                   d::Rate{500});
       }},
      {"R_TB02", {{{"COD_ASSONP", "0"}, {"GRILLE_COD", "1"}}}, fails("R_TB02", "COD_ASSONP", "0")},
      {"R_TB02", {{{"COD_ASSONP", "6"}, {"GRILLE_COD", "1"}}}, fails("R_TB02", "COD_ASSONP", "6")},
      {"R_TB03",
       {{{"COD_REGLE", "06"}, {"GRILLE_COD", "1"}, {"COEF", "2"}},
        {{"COD_REGLE", " 6 "}, {"GRILLE_COD", "1"}, {"COEF", "1"}},
        {{"COD_REGLE", "6A"}, {"GRILLE_COD", "1"}, {"COEF", "3"}}},
       [&](const auto& r) {
         // One row comes through, from the padded 6 with rate 1; the rates 2 of `06` and 3 of `6A`
         // must not appear. The next case shows that the grid is validated even in a row of
         // another rule.
         ASSERT_EQ(r->complement_rates.at(d::GridCode{1}).rows().size(), 1u);
         EXPECT_EQ(r->complement_rates.at(d::GridCode{1}).rows()[0].second, d::Rate{1000});
       }},
      {"R_TB03", {{{"COD_REGLE", "5"}, {"GRILLE_COD", "x"}}}, fails("R_TB03", "GRILLE_COD", "x")},
      // B/A and A/B share one key; an empty period stays among the pairs only.
      {"R_TB09",
       {{{"MODIF_COD1", "B"}, {"MODIF_COD2", "A"}},
        {{"MODIF_COD1", "A"}, {"MODIF_COD2", "B"}, {"DT_DEBUT", "20200102"}, {"DT_FIN", "20200101"}}},
       [&](const auto& r) {
         // Pairs are stored with the lower letter first. The second row ends the day before it
         // starts; its last day plus one equals its start, so the period is empty but kept.
         EXPECT_THAT(r->compatible_pairs.at({mod('A'), mod('B')}),
                     ElementsAre(d::Period{day(2005, 1, 1), std::nullopt}, d::Period{day(2020, 1, 2), day(2020, 1, 2)}));
       }},
      {"R_TB19",
       {{{"NB_MODIFIC", "4"}, {"DT_DEBUT", "20200102"}, {"DT_FIN", "20200101"}},
        {{"NB_MODIFIC", "3"}, {"DT_DEBUT", "20200101"}, {"DT_FIN", "20200101"}}},
       [&](const auto& r) {
         ASSERT_EQ(r->max_priced.rows().size(), 1u);  // the empty period is dropped; one day stays
         EXPECT_EQ(r->max_priced.rows()[0].first, (d::Period{day(2020, 1, 1), day(2020, 1, 2)}));
       }},
      {"R_TB19", {{{"NB_MODIFIC", "256"}}}, fails("R_TB19", "NB_MODIFIC", "256")},
      {"R_TB19", {{{"NB_MODIFIC", "2"}, {"DT_DEBUT", ""}}}, fails("R_TB19", "DT_DEBUT", "")},
      {"R_TB22",
       {{{"COD_CONTXT", "1"}, {"COD_CONTX0", "2"}, {"GRILLE_COD", "13"}, {"DT_FIN", "20241231"}},
        {{"COD_CONTXT", "3"}, {"COD_CONTX0", "2"}, {"GRILLE_COD", "13"}, {"DT_DEBUT", "20200102"},
         {"DT_FIN", "20200101"}}},
       [&](const auto& r) {
         EXPECT_EQ(r->grids.at({d::PsContext{1}, d::BeneficiaryContext{2}}).rows().at(0).first,
                   (d::Period{day(2005, 1, 1), day(2025, 1, 1)}));
         // The pair of contexts keeps its entry although its one period was empty; at() would
         // throw otherwise.
         EXPECT_TRUE(r->grids.at({d::PsContext{3}, d::BeneficiaryContext{2}}).empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    TextRelease release = ::ccam::testing::empty_release();
    for (auto row : c.rows) {
      // Adds a start date when the case gives none. A case that sets DT_DEBUT to blank keeps it,
      // which is how the blank date gets refused.
      row.try_emplace("DT_DEBUT", "20050101");
      release[c.table].add(row);
    }
    MemorySource source(release);
    c.check(assemble::rules(source));
  }
}

TEST(Assemble, ReadsTheLabelTables) {
  TextRelease release = ::ccam::testing::empty_release();
  release["R_TB23"].rows = {{"+12", "Grille douze"}};
  // Two rows for phase 4: the last label read replaces the first.
  release["R_PHASE"].rows = {{"4", "Premier"}, {"4", "Dernier"}};
  release["R_ACTIVITE"].rows = {{"1", "Acte principal"}};
  release["R_CONTEXT_PS"].rows = {{"65535", "Médecin"}};
  MemorySource source(release);
  auto labels = assemble::labels(source);
  ASSERT_THAT(labels, IsOk());
  EXPECT_EQ(labels->grids.at(d::GridCode{12}).str(), "Grille douze");
  EXPECT_EQ(labels->phases.at(phase(4)).str(), "Dernier");
  EXPECT_EQ(labels->activities.at(activity(1)).str(), "Acte principal");
  EXPECT_EQ(labels->practitioner_contexts.at(d::PsContext{65535}).str(), "Médecin");
  EXPECT_TRUE(labels->modifiers.empty());

  // Out of range in different ways: above 16 bits, negative, or not an accepted activity or phase
  // code. Zero is a valid phase in other tests here, but not a valid activity.
  const struct {
    const char* table;
    const char* column;
    const char* code;
  } refused[] = {{"R_TB23", "COD_GRILLE", "70000"}, {"R_CONTEXT_BN", "COD_CONTXT", "-1"},
                 {"R_ACTIVITE", "COD_ACTIV", "0"},   {"R_PHASE", "COD_PHASE", "10"}};
  for (const auto& c : refused) {
    TextRelease bad = ::ccam::testing::empty_release();
    bad[c.table].rows = {{c.code, "x"}};
    MemorySource s(bad);
    EXPECT_THAT(assemble::labels(s), IsError(IngestError::invalid_value(c.table, c.column, c.code)));
  }
}

TEST(Assemble, ImportsAPublishedSyntheticRelease) {
  const std::vector<std::vector<std::uint8_t>> archives{
      ::ccam::testing::release_zip(source_of(base_release()).tables, base_release().text)};
  auto reference = from_archives(archives, day(2020, 1, 1), ArchiveLimits{1 << 26, 64, 1 << 26, 1 << 28});
  ASSERT_THAT(reference, IsOk());
  EXPECT_EQ(reference->release(), (d::Release{71, day(2024, 1, 1), day(2020, 1, 1)}));
  EXPECT_EQ(reference->acts().size(), 1000u);
  // Act 0 has two versions (2023 and 2024), act 3 activities 1 and 4.
  EXPECT_EQ(reference->act(synthetic_code(0))->versions().size(), 2u);
  // Samples are act index, year, activity and grid. Expected prices come from the helper that goes
  // with the synthetic release, and 1 June lies inside the version of that year.
  for (const auto& [index, year, act_activity, grid] :
       std::vector<std::tuple<std::size_t, int, std::uint8_t, std::uint16_t>>{
           {0, 2023, 1, 1}, {0, 2024, 1, 2}, {3, 2024, 4, 2}, {999, 2024, 1, 1}}) {
    EXPECT_EQ(reference->price(synthetic_code(index), activity(act_activity), phase(0), d::GridCode{grid},
                               day(year, 6, 1)),
              d::Cents{::ccam::testing::synthetic_price(index, year, act_activity, 0, grid)})
        << index << " " << year;
  }
  const d::ActVersion* v = reference->version_at(synthetic_code(10), day(2024, 6, 1));
  ASSERT_NE(v, nullptr);
  // The label is long enough to continue in a second column, so equality also means that the
  // pieces were joined without losing a character.
  EXPECT_EQ(v->long_label.str(),
            "Acte synthétique n° 10 : geste sur la côte, avec une description assez longue pour continuer dans la "
            "colonne suivante du libellé");
  EXPECT_EQ(reference->chapters().get(111)->number, "01.02");
  EXPECT_EQ(reference->labels().modifiers.at(mod('F')).str(), "Urgence de nuit");
  EXPECT_EQ(reference->labels().activities.at(activity(4)).str(), "Anesthésie");
}

}  // namespace
}  // namespace ccam::ingest
