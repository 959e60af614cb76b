/*
 * Checks the read side of the port (act lookup, search, chapter browsing, the act sheet, grids and
 * companions) against one hand-made reference. ExplorerTest imports that reference through the
 * fake ingest before each test, so answers come back through the port rather than from the objects
 * built here. Queries take a day and, where prices matter, an optional profile: the profile and
 * day select a grid, and the grid selects prices and modifier tariffs. Expected values repeat
 * figures from explorer_reference, so a change there must be carried into the assertions. The last
 * test calls the grid label function directly and needs no database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modules/procedure_log/infrastructure/ccam/pricing.h"
#include "modules/procedure_log/infrastructure/ccam/tests/reference_fixture.h"
#include "testing/result_matchers.h"

namespace procedure_log::infrastructure::ccam::testing {
namespace {

using ::ccam::testing::act;
using ::ccam::testing::activity;
using ::ccam::testing::code;
using ::ccam::testing::mod;
using ::ccam::testing::phase;
using ::ccam::testing::priced_activity;
using ::ccam::testing::version;
using domain::reference::ActVersionSummary;
using domain::reference::CodeLabel;
using domain::reference::GridTariff;
using domain::reference::ModifierDetails;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::Optional;

// Falls inside the second version of AHQB024 (2025-06-01 until 2026-03-01) and after XXXX001 and
// AHQP008 ended, on 2026-01-01 and 2026-01-15. Moving it changes which acts are in force, and with
// them the expected counts, labels and prices.
const Date kToday = day(2026, 2, 1);
// The specialty and sector must form a pair that create accepts, as its result is dereferenced
// directly.
BillingProfile profile_of(domain::profile::Specialty specialty, domain::profile::Sector sector) {
  return *BillingProfile::create(specialty, sector, domain::profile::PracticeOption::none);
}
// Priced under activity 1, phase 0, in grid 1: 2000 cents for AHQB024 on kToday.
const BillingProfile kSurgeon =
    profile_of(domain::profile::Specialty::surgery_obstetrics, domain::profile::Sector::sector_1);
// Priced under activity 4, where AHQB024 has no phase 0, so the first phase listed gives 700
// cents.
const BillingProfile kAnaesthetist =
    profile_of(domain::profile::Specialty::anesthesia, domain::profile::Sector::sector_1);
// A practitioner context that the reference gives no grid.
const BillingProfile kGridless =
    profile_of(domain::profile::Specialty::pediatrics, domain::profile::Sector::sector_2);

model::SharedText text(const char* s) { return model::SharedText(s); }

// Takes plain (grid number, cents) pairs and wraps them in the model's types. An age bound left
// out stays empty rather than zero.
model::Phase priced_phase(std::uint8_t n, std::vector<std::pair<std::uint16_t, std::int64_t>> prices,
                          std::optional<std::uint8_t> min_age = std::nullopt,
                          std::optional<std::uint8_t> max_age = std::nullopt) {
  std::vector<std::pair<model::GridCode, model::Cents>> list;
  for (auto [g, c] : prices) list.emplace_back(model::GridCode{g}, model::Cents{c});
  return {phase(n), model::GridPrices(std::move(list)), min_age, max_age};
}

// Sets one bit per modifier, at the position given by its index, so the order of the characters is
// lost and a repeated one changes nothing. The shift needs every index to stay below 64.
std::uint64_t modifiers(std::initializer_list<char> chars) {
  std::uint64_t bits = 0;
  for (char c : chars) bits |= std::uint64_t{1} << mod(c).index();
  return bits;
}

// Chapters 01 (with 01.01 holding acts and 01.02 none), 02 (none) and 03. AHQB024 has three
// versions, two activities and the modifiers J (priced in grid 1), K (labelled) and 7
// (neither); AHQP011 only an activity 2; AHQP008 left force before the day viewed.
model::Nomenclature explorer_reference() {
  // Also the history start and the first day with a grid. The first version of AHQB024 begins
  // before it, on 2024-06-01, which is what exercises the pricing of a version older than the
  // history.
  const Date start = day(2025, 1, 1);
  model::Activity surgery = priced_activity(1, {{1, 2000}, {2, 1800}}, modifiers({'J', 'K', '7'}));
  // Unsorted on purpose of the assertions: ZZZZ001 appears under two activities and XXXX001 has
  // ended by kToday, so the sheet must sort, merge and filter to arrive at YYYY001, ZZZZ001.
  surgery.complements = {{code("ZZZZ001"), activity(1)},
                         {code("YYYY001"), activity(1)},
                         {code("ZZZZ001"), activity(2)},
                         {code("XXXX001"), activity(1)}};
  // Has no phase 0, which forces the fall back on the first phase, and prices in grid 3, which has
  // no label below and so is shown by its number.
  const model::Activity anaesthesia{
      activity(4),
      model::ModifierSet{},
      {priced_phase(1, {{1, 700}, {3, 650}}, 1, 17), priced_phase(2, {{1, 900}})},
      {}};
  // The number after each label is the id of the chapter holding the act: 2 is 01.01 and 5 is 03.
  // A version's end date is the first day it no longer applies, which lets one version end on the
  // day the next begins.
  std::vector<model::Act> acts{
      act("AHQB024",
          {version(day(2024, 6, 1), day(2025, 6, 1), "Première version", 2,
                   {priced_activity(1, {{1, 1000}})}),
           version(day(2025, 6, 1), day(2026, 3, 1), "Deuxième version", 2, {surgery, anaesthesia}),
           version(day(2026, 3, 1), std::nullopt, "Troisième version", 2,
                   {priced_activity(1, {{1, 3000}})})}),
      act("AHQP011",
          {version(start, std::nullopt, "Conduction sensitive", 2, {priced_activity(2, {{1, 450}})})}),
      act("AHQP008",
          {version(start, day(2026, 1, 15), "Conduction motrice", 2, {priced_activity(1, {{1, 500}})})}),
      act("XXXX001", {version(start, day(2026, 1, 1), "Acte terminé", 5)}),
      act("YYYY001", {version(start, std::nullopt, "Supplément Y", 5)}),
      act("ZZZZ001", {version(start, std::nullopt, "Supplément Z", 5)}),
  };
  model::Chapters chapters({{1, std::nullopt, "01", text("Système nerveux")},
                            {2, 1, "01.01", text("Nerfs")},
                            {3, 1, "01.02", text("Crâne")},
                            {4, std::nullopt, "02", text("Œil")},
                            {5, std::nullopt, "03", text("Peau")}});
  // AHQB024 and AHQP011 are paired in both directions, yet the sheet must list the other act once.
  // The pair with XXXX001 must vanish because that act has ended.
  std::vector<model::ActPair> pairs{{code("AHQB024"), code("AHQP011")},
                                    {code("AHQP011"), code("AHQB024")},
                                    {code("AHQB024"), code("ZZZZ001")},
                                    {code("AHQB024"), code("XXXX001")}};
  model::Rules rules;
  // Both profiles share grid 1 from the history start, with no end. No grid is added for
  // kGridless, nor for a day before 2025-01-01, so both of those lookups come back empty.
  for (const BillingProfile& p : {kSurgeon, kAnaesthetist}) {
    rules.add_grid(*pricing::practitioner(p).ps_context(), model::BeneficiaryContext{1}, start, std::nullopt,
                   model::GridCode{1});
  }
  // J has a tariff in grid 1 only. With that grid its name is "Majoration J", with a coefficient
  // and an amount; without a grid it falls back on "Libellé J" and has neither.
  rules.tariffs[{mod('J'), model::GridCode{1}}] = model::Timeline<model::ModifierTariff>(
      {{model::Period{start, std::nullopt}, model::ModifierTariff{text("Majoration J"), {1500}, {250}}}});
  model::Labels labels;
  // Mixes leading, trailing, repeated and no-break spaces, which must collapse to "Grille secteur
  // 1" wherever the grid is shown.
  labels.grids[model::GridCode{1}] = text("  Grille\u00A0 secteur   1 ");
  labels.grids[model::GridCode{2}] = text("Grille 2");
  labels.modifiers[mod('J')] = text("Libellé J");
  labels.modifiers[mod('K')] = text("Libellé K");
  return model::Nomenclature({90, day(2026, 1, 1), start}, std::move(acts), std::move(chapters),
                             std::move(pairs), std::move(rules), std::move(labels));
}

// Runs each test on a port that has already imported explorer_reference, over its own storage.
class ExplorerTest : public ReferencePortTest {
 protected:
  void SetUp() override {
    // The base class must open the storage first, since port() builds its store on it.
    ReferencePortTest::SetUp();
    reference_ = port();
    ASSERT_THAT(import(*reference_, explorer_reference()), IsOk());
  }

  std::unique_ptr<CcamActReference> reference_;
};

// Walks the fall-back rules for activity and phase. AHQP011 has only activity 2, so both the
// surgeon and the anaesthetist get its 450 cents, while AHQB024 has activities 1 and 4 and tells
// them apart.
TEST_F(ExplorerTest, PricesFollowTheProfilesActivityAndPhase) {
  const struct {
    const char* what;
    std::optional<BillingProfile> profile;
    std::optional<std::int64_t> ahqb024;
    std::optional<std::int64_t> ahqp011;
  } cases[] = {
      {"no profile", std::nullopt, std::nullopt, std::nullopt},
      {"no grid for the context", kGridless, std::nullopt, std::nullopt},
      {"activity 1, phase 0; else the first activity", kSurgeon, 2000, 450},
      {"activity 4 on its first phase; else the first activity", kAnaesthetist, 700, 450},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An act that is not found and an act without a price both come back as nullopt here; the
    // lookups themselves are checked in the next test.
    const auto price = [&](const char* act_code) -> std::optional<std::int64_t> {
      const auto found = reference_->act(act_code, kToday, c.profile);
      if (!found || !found->price) return std::nullopt;
      return found->price->value;
    };
    EXPECT_EQ(price("AHQB024"), c.ahqb024);
    EXPECT_EQ(price("AHQP011"), c.ahqp011);
  }
}

TEST_F(ExplorerTest, ActAndSearchGiveOwnedRecords) {
  // The leading space and lower case must not matter: the record returned carries the code as
  // "AHQB024".
  const auto found = reference_->act(" ahqb024", kToday, kSurgeon);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, (ReferenceAct{"AHQB024",
                                  "Deuxième version",
                                  model::ActKind::isolated,
                                  {"Système nerveux", "Nerfs"},
                                  model::Cents{2000}}));
  // In turn: an incomplete code, a code the reference does not hold, and two acts that ended
  // before kToday. Both lookups must answer nullopt for each rather than fail or show an old
  // version.
  for (const char* absent : {"AHQB", "ABCD123", "AHQP008", "XXXX001"}) {
    EXPECT_EQ(reference_->act(absent, kToday, kSurgeon), std::nullopt) << absent;
    EXPECT_EQ(reference_->details(absent, kToday, kSurgeon), std::nullopt) << absent;
  }
  const auto hits = reference_->search("AHQB024", 5, kToday, kSurgeon);
  ASSERT_FALSE(hits.empty());
  // Search must build the same record as a direct lookup, price included, and put the act whose
  // full code was typed first.
  EXPECT_EQ(hits.front(), *found);
  EXPECT_LE(reference_->search("AHQ", 1, kToday, std::nullopt).size(), 1u);
  // A limit of zero means no hits, not an unlimited search.
  EXPECT_THAT(reference_->search("AHQ", 0, kToday, std::nullopt), IsEmpty());
}

// Counts include acts of the chapters below: 01 holds none itself but shows 2, from AHQB024 and
// AHQP011 in 01.01. AHQP008 and XXXX001 have ended and are not counted, and the empty chapters
// 01.02 and 02 are not listed.
TEST_F(ExplorerTest, ChaptersListOnlyWhatHoldsActsInForce) {
  const auto top = reference_->chapter(std::nullopt, kToday, kSurgeon);
  ASSERT_TRUE(top.has_value());
  EXPECT_THAT(top->path, IsEmpty());
  EXPECT_THAT(top->acts, IsEmpty());
  EXPECT_EQ(top->children,
            (std::vector<ReferenceChapter>{{1, "01", "Système nerveux", 2}, {5, "03", "Peau", 2}}));

  const auto inner = reference_->chapter(1, kToday, kSurgeon);
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->children, (std::vector<ReferenceChapter>{{2, "01.01", "Nerfs", 2}}));
  EXPECT_THAT(inner->acts, IsEmpty());

  const auto leaf = reference_->chapter(2, kToday, kSurgeon);
  ASSERT_TRUE(leaf.has_value());
  EXPECT_THAT(leaf->children, IsEmpty());
  // The path runs from the top chapter down and ends with the chapter asked for.
  EXPECT_EQ(leaf->path,
            (std::vector<ReferenceChapter>{{1, "01", "Système nerveux", 2}, {2, "01.01", "Nerfs", 2}}));
  EXPECT_THAT(leaf->acts,
              ElementsAre(Field(&ReferenceAct::code, "AHQB024"), Field(&ReferenceAct::code, "AHQP011")));
  EXPECT_EQ(leaf->acts[1].price, model::Cents{450});

  EXPECT_EQ(reference_->chapter(99, kToday, kSurgeon), std::nullopt);

  EXPECT_THAT(reference_->chapters({}, kToday), IsEmpty());
  // Ids 4 and 3 hold no acts and 99 is unknown, so all three drop out. The rest come back as 1
  // then 5, not in the order asked.
  const std::uint32_t favourites[] = {5, 4, 99, 3, 1};
  EXPECT_EQ(reference_->chapters(favourites, kToday),
            (std::vector<ReferenceChapter>{{1, "01", "Système nerveux", 2}, {5, "03", "Peau", 2}}));
}

TEST_F(ExplorerTest, TheActSheetWithAProfile) {
  const auto sheet = reference_->details("AHQB024", kToday, kSurgeon);
  ASSERT_TRUE(sheet.has_value());
  EXPECT_EQ(sheet->long_label, "Deuxième version");
  // The fixture gives the version a single label. The expected short form is its first nine
  // characters, with the trailing space kept.
  EXPECT_EQ(sheet->short_label, "Deuxième ");
  EXPECT_EQ(sheet->chapter_path,
            (std::vector<ReferenceChapter>{{1, "01", "Système nerveux", 2}, {2, "01.01", "Nerfs", 2}}));
  EXPECT_EQ(sheet->start, day(2025, 6, 1));
  // The version ends before 2026-03-01, and the sheet shows the last day it applies, hence
  // 2026-02-28.
  EXPECT_EQ(sheet->end, day(2026, 2, 28));
  EXPECT_EQ(sheet->grid, (TariffGrid{model::GridCode{1}, "Grille secteur 1"}));

  ASSERT_EQ(sheet->activities.size(), 2u);
  const auto& surgery = sheet->activities[0];
  EXPECT_EQ(surgery.code, 1);
  ASSERT_EQ(surgery.phases.size(), 1u);
  EXPECT_EQ(surgery.phases[0].price, model::Cents{2000});
  // Lists each grid that prices the phase, not just the profile's, so grid 2 appears although the
  // surgeon is priced in grid 1.
  EXPECT_EQ(surgery.phases[0].tariffs,
            (std::vector<GridTariff>{{{model::GridCode{1}, "Grille secteur 1"}, model::Cents{2000}},
                                     {{model::GridCode{2}, "Grille 2"}, model::Cents{1800}}}));
  // Sorted by character, with digits before letters. The three show the three sources of a name: 7
  // has none, J takes its tariff's, K its reference label.
  EXPECT_EQ(surgery.modifiers,
            (std::vector<ModifierDetails>{{'7', "", std::nullopt, std::nullopt},
                                          {'J', "Majoration J", 1500, model::Cents{250}},
                                          {'K', "Libellé K", std::nullopt, std::nullopt}}));
  // Repeated once, in code order; an act out of force left out.
  EXPECT_EQ(surgery.complements,
            (std::vector<CodeLabel>{{"YYYY001", "Supplément Y"}, {"ZZZZ001", "Supplément Z"}}));

  const auto& anaesthesia = sheet->activities[1];
  ASSERT_EQ(anaesthesia.phases.size(), 2u);
  EXPECT_EQ(anaesthesia.phases[0].code, 1);
  EXPECT_EQ(anaesthesia.phases[0].min_age, 1);
  EXPECT_EQ(anaesthesia.phases[0].max_age, 17);
  EXPECT_EQ(anaesthesia.phases[0].tariffs[1].grid, (TariffGrid{model::GridCode{3}, "3"}));

  EXPECT_EQ(sheet->incompatible,
            (std::vector<CodeLabel>{{"AHQP011", "Conduction sensitive"}, {"ZZZZ001", "Supplément Z"}}));
  // AHQP008 has left force; AHQP011 may not be billed with the act.
  EXPECT_EQ(sheet->companions, (std::vector<CompanionAct>{{"AHQP011", "Conduction sensitive", 1000, true}}));

  // Each version priced on its own start, the first one on the history start (its own
  // start has no grid).
  EXPECT_EQ(sheet->history, (std::vector<ActVersionSummary>{
                                {day(2024, 6, 1), day(2025, 5, 31), "Première version", model::Cents{1000}},
                                {day(2025, 6, 1), day(2026, 2, 28), "Deuxième version", model::Cents{2000}},
                                {day(2026, 3, 1), std::nullopt, "Troisième version", model::Cents{3000}},
                            }));
}

// Having no profile and having a profile without a grid must give the same sheet: no price of its
// own and no modifier tariff, but still the list of what each grid pays.
TEST_F(ExplorerTest, TheActSheetWithoutAGridKeepsThePhaseTariffs) {
  for (const std::optional<BillingProfile>& profile :
       {std::optional<BillingProfile>(), std::optional(kGridless)}) {
    const auto sheet = reference_->details("AHQB024", kToday, profile);
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->grid, std::nullopt);
    const auto& surgery = sheet->activities[0];
    EXPECT_EQ(surgery.phases[0].price, std::nullopt);
    EXPECT_EQ(surgery.phases[0].tariffs.size(), 2u);
    EXPECT_EQ(surgery.modifiers,
              (std::vector<ModifierDetails>{{'7', "", std::nullopt, std::nullopt},
                                            {'J', "Libellé J", std::nullopt, std::nullopt},
                                            {'K', "Libellé K", std::nullopt, std::nullopt}}));
    // Covers all three versions, including those that do have prices in grid 1.
    for (const auto& past : sheet->history) EXPECT_EQ(past.price, std::nullopt);
  }
}

TEST_F(ExplorerTest, GridAndCompanions) {
  EXPECT_EQ(reference_->grid(kSurgeon, kToday), (TariffGrid{model::GridCode{1}, "Grille secteur 1"}));
  EXPECT_EQ(reference_->grid(kGridless, kToday), std::nullopt);
  // One day before the grid begins, so even a profile that has a grid on kToday gets none.
  EXPECT_EQ(reference_->grid(kSurgeon, day(2024, 12, 31)), std::nullopt);

  // A string that is not an act code is skipped and must not spoil the suggestions for the valid
  // code beside it.
  const std::vector<std::string> coded{"AHQB024", "not a code"};
  EXPECT_EQ(reference_->companions(coded, kToday),
            (std::vector<CompanionAct>{{"AHQP011", "Conduction sensitive", 1000, true}}));
  const std::vector<std::string> unparsable{"??", ""};
  // When no code can be read, the answer is the one given for an empty list.
  EXPECT_EQ(reference_->companions(unparsable, kToday), reference_->companions({}, kToday));
}

// Only a missing label falls back on the number: grid 14 has none and becomes "14", while grid 3
// has a label of spaces and becomes an empty string.
TEST(LabeledGrid, CollapsesWhiteSpaceOrFallsBackOnTheNumber) {
  model::Labels labels;
  labels.grids[model::GridCode{1}] = model::SharedText("Secteur  1   OPTAM");
  labels.grids[model::GridCode{2}] = model::SharedText(" \u00A0Hors\u00A0\u00A0convention\t");
  labels.grids[model::GridCode{3}] = model::SharedText("  ");
  const struct {
    std::uint16_t grid;
    const char* label;
  } cases[] = {{1, "Secteur 1 OPTAM"}, {2, "Hors convention"}, {3, ""}, {14, "14"}};
  for (const auto& c : cases) {
    EXPECT_EQ(pricing::labeled_grid(labels, model::GridCode{c.grid}),
              (TariffGrid{model::GridCode{c.grid}, c.label}));
  }
}

}  // namespace
}  // namespace procedure_log::infrastructure::ccam::testing
