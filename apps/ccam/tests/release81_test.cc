// The built-in reference as the application embeds it: release 81 of the CNAM tariff table
// carried in data/release81. That every tariff row is priced at its column is checked through
// the register's port, under billing profiles (core_procedure_log_ccam_release_tests).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "billing/quote.h"
#include "companions/table.h"
#include "completeness/reminders.h"
#include "completeness/suggest.h"
#include "domain/practitioner.h"
#include "storage/snapshot.h"
#include "testing/result_matchers.h"

namespace ccam {
namespace {

namespace d = ccam::domain;
using ::testing::Contains;
using ::testing::IsEmpty;

// Dereferences the result of from_ymd with no test of its own, so pass real calendar dates, such
// as 2026, 3, 16.
d::Date day(int y, unsigned m, unsigned dd) { return *d::Date::from_ymd(y, m, dd); }

// The tests below share one decoded reference, built before the first of them and released after
// the last. They read it through the const accessor ref(), so no test can change what another
// sees, and the decoding is paid for once.
class BuiltInRelease : public ::testing::Test {
 protected:
  // GoogleTest runs this once for the whole suite, not per test. If decoding fails, the assertion
  // returns before the assignment and reference_ stays null.
  static void SetUpTestSuite() {
    auto decoded = storage::bundled();
    ASSERT_THAT(decoded, IsOk());
    // The decoded value is moved to the heap because the static pointer must outlive this
    // function; TearDownTestSuite owns the matching delete.
    reference_ = new d::Nomenclature(std::move(*decoded));
  }
  // Resetting the pointer after the delete leaves no dangling address behind, should the suite be
  // set up again in the same process.
  static void TearDownTestSuite() {
    delete reference_;
    reference_ = nullptr;
  }
  // Valid between the suite's setup and teardown: it dereferences reference_ without a null check.
  static const d::Nomenclature& ref() { return *reference_; }

  // Works in two steps, as the application's data does: option, sector and specialty give a
  // practitioner context, then that context and the beneficiary give a grid at kDate. An empty
  // result can come from either step. The defaults describe a surgeon treating beneficiary context
  // 1.
  static std::optional<d::GridCode> grid_of(d::PracticeOption option, d::Sector sector,
                                            d::Specialty specialty = d::Specialty::surgery_obstetrics,
                                            std::uint16_t beneficiary = 1) {
    const auto context = d::Practitioner{option, sector, specialty}.ps_context();
    if (!context) return std::nullopt;
    return ref().grid_for(*context, d::BeneficiaryContext{beneficiary}, kDate);
  }

  // Any date used for lookups here must be on or after 1 January 2026, when the acts of this
  // release come into force; 16 March lies inside that period.
  static inline const d::Date kDate = day(2026, 3, 16);
  static inline d::Nomenclature* reference_ = nullptr;
};

TEST_F(BuiltInRelease, IsRelease81WithEveryActOfTheTable) {
  // Both dates of the release are 1 January 2026, the day on which the acts counted below start.
  EXPECT_EQ(ref().release(), (d::Release{81, day(2026, 1, 1), day(2026, 1, 1)}));
  EXPECT_EQ(ref().acts().size(), 8257u);
  // The same total on the first day and nothing on the day before show that no act has a version
  // starting earlier or later than 1 January 2026.
  EXPECT_EQ(ref().acts_in_force(day(2026, 1, 1)).size(), 8257u);
  EXPECT_THAT(ref().acts_in_force(day(2025, 12, 31)), IsEmpty());
  EXPECT_THAT(ref().incompatible_pairs(), IsEmpty());

  // The label as published, on one line even where the sheet wraps it.
  const auto* hip = ref().version_at(*d::ActCode::from_str("NEKA020"), kDate);
  // A fatal assertion, because the next line dereferences the pointer: version_at gives null for
  // an act with no version at the date.
  ASSERT_NE(hip, nullptr);
  EXPECT_EQ(hip->long_label.str(), "Remplacement de l'articulation coxofémorale par prothèse totale");
  const auto* neck = ref().version_at(*d::ActCode::from_str("NBCA005"), kDate);
  ASSERT_NE(neck, nullptr);
  EXPECT_EQ(neck->long_label.str().find('\n'), std::string::npos);
  EXPECT_THAT(neck->long_label.str(), ::testing::EndsWith("de l'extrémité proximale du fémur"));

  // A date before the history is outside it, as the pricing says.
  const auto quote = billing::quote(ref(), billing::Claim{{{*d::ActCode::from_str("NEKA020")}},
                                                          day(2025, 12, 31),
                                                          std::nullopt,
                                                          d::GridCode{1},
                                                          std::nullopt,
                                                          *d::ActivityCode::create(1)});
  EXPECT_FALSE(quote.lines.at(0).priced);
}

TEST_F(BuiltInRelease, ActsKeepTheirActivitiesModifiersComplementsAndConditions) {
  const auto* v = ref().version_at(*d::ActCode::from_str("AAJA006"), kDate);
  ASSERT_NE(v, nullptr);
  // Fatal, since positions 0 and 1 are indexed directly from here on.
  ASSERT_EQ(v->activities.size(), 2u);
  EXPECT_EQ(v->activities[1].code, *d::ActivityCode::create(4));
  // The act's list "[A, F, J, K, T, P, S, U, O, 3]": the anaesthesia modifiers on activity 4,
  // the urgency ones on both, the others on the act's own activity.
  const auto has = [&](std::size_t activity, char m) {
    return v->activities[activity].modifiers.contains(*d::ModifierCode::create(m));
  };
  // The four loops split the act's list between the two positions: F, S, U and O are on both, J,
  // K, T and P on the first, A and 3 on the second. L is not in the act's list, so it must not
  // appear even on the act's own activity.
  for (char m : std::string("FJKTPSUO")) EXPECT_TRUE(has(0, m)) << m;
  for (char m : std::string("A3L")) EXPECT_FALSE(has(0, m)) << m;
  for (char m : std::string("A3FSUO")) EXPECT_TRUE(has(1, m)) << m;
  for (char m : std::string("JKTP")) EXPECT_FALSE(has(1, m)) << m;
  // A complement is an act together with one of its activities, so the match needs both YYYY188
  // and activity 1.
  EXPECT_THAT(v->activities[0].complements,
              Contains(d::ActivityRef{*d::ActCode::from_str("YYYY188"), *d::ActivityCode::create(1)}));
  EXPECT_EQ(v->kind, d::ActKind::isolated);
  EXPECT_EQ(ref().chapter_path(*v).back()->number, "01.02.03");

  // The kind depends on the chapter an act is filed in, so one act is taken from each of two such
  // chapters. The helper dereferences the lookup directly and is meant for codes known to be in
  // the table.
  const auto kind_of = [&](const char* code) { return ref().version_at(*d::ActCode::from_str(code), kDate)->kind; };
  EXPECT_EQ(kind_of("YYYY188"), d::ActKind::complementary);  // 19.02.03, never coded alone
  EXPECT_EQ(kind_of("ZZLP025"), d::ActKind::complementary);  // chapter 18

  const auto version = [&](const char* code) { return ref().version_at(*d::ActCode::from_str(code), kDate); };
  // Reimbursement and prior agreement are separate facts: QEEB317 is reimbursed under conditions
  // and yet needs no prior agreement.
  EXPECT_EQ(version("QEEB317")->reimbursement, d::Reimbursement::under_conditions);
  EXPECT_TRUE(version("QEMA006")->prior_agreement);
  EXPECT_FALSE(version("QEEB317")->prior_agreement);
  EXPECT_EQ(version("QEDA002")->reimbursement, d::Reimbursement::not_reimbursable);
  EXPECT_EQ(version("NEKA020")->reimbursement, d::Reimbursement::reimbursable);
  // Phases 1 and 2 of one activity; the table's "248, 15" is 248.15 euros.
  EXPECT_EQ(version("DEQA001")->activities.at(0).phases.size(), 2u);
  // Amounts are whole cents, so 248.15 euros is 24815. The arguments run from act to activity,
  // phase, grid and date; phase 0 is the code used for an act that is not split into phases.
  EXPECT_EQ(ref().price(*d::ActCode::from_str("ADGA724"), *d::ActivityCode::create(1), *d::PhaseCode::create(0),
                        d::GridCode{1}, kDate),
            d::Cents{24815});
}

TEST_F(BuiltInRelease, ChaptersComeFromTheHeadingsAndAMissingOneSaysSo) {
  const auto& all = ref().chapters().all();
  EXPECT_EQ(all.size(), 1723u);  // 1,722 headings and one left out
  // Chapters refer to their parents by id while the table names them by number, so this index lets
  // the checks below go from a number to its id.
  std::map<std::string, const d::Chapter*> by_number;
  for (const auto& [id, chapter] : all) by_number[chapter.number] = &chapter;
  // Looking up an absent number with operator[] would insert a null pointer, which the next line
  // would dereference; the fatal check comes first for that reason.
  ASSERT_TRUE(by_number.contains("01"));
  EXPECT_EQ(by_number["01"]->label.str(), "SYSTÈME NERVEUX CENTRAL, PÉRIPHÉRIQUE ET AUTONOME");
  EXPECT_EQ(by_number["01"]->parent, std::nullopt);
  ASSERT_TRUE(by_number.contains("11.02.05.01"));
  ASSERT_TRUE(by_number.contains("08.03.02"));
  EXPECT_EQ(by_number["08.03.02"]->label.str(), "Intitulé absent de la table tarifaire");
  EXPECT_EQ(by_number["08.03.02"]->parent, by_number["08.03"]->id);
  EXPECT_EQ(by_number["08.03.02.01"]->parent, by_number["08.03.02"]->id);
  // The counts are keyed by chapter id and taken at a date, hence the detour through the index.
  EXPECT_EQ(ref().chapter_act_counts(kDate)->at(by_number["19.02.03"]->id), 15u);
}

// Each modifier where its text puts it, at the amount of its line in the grid's column.
TEST_F(BuiltInRelease, ModifiersArePricedForThePractitionersTheirTextsName) {
  struct Case {
    char modifier;
    std::uint16_t grid;
    // The coefficient is in thousandths and the fixed part in cents: 1300 with 0 is +30%, and 1000
    // with 5000 leaves the price as it is and adds 50 euros. An empty value means the modifier is
    // not priced in that grid.
    std::optional<std::pair<std::uint32_t, std::int64_t>> tariff;  // coefficient, fixed
  };
  using P = std::pair<std::uint32_t, std::int64_t>;
  const std::optional<P> none;
  // Neighbouring grids are listed to show where a price stops. K gives 1300 in grid 1, nothing in
  // grid 2, and 1250 in grid 5, where the second column's percentage applies. N's +15.7% becomes
  // 1157, and B's 0.49 is read as a rate, giving 1490, not as 49 cents.
  for (const auto& c : std::vector<Case>{
           // K: surgeons in sector 1 or OPTAM-ACO; by derogation for a C2S patient at the column's
           // amount; T: OPTAM.
           {'K', 1, P{1300, 0}}, {'K', 2, none}, {'K', 3, P{1300, 0}}, {'K', 4, none}, {'K', 5, P{1250, 0}},
           {'K', 6, none}, {'T', 1, none}, {'T', 2, P{1215, 0}}, {'T', 3, P{1215, 0}}, {'T', 4, none},
           // 3: anaesthetists in sector 1 without option, OPTAM-ACO, and the derogation.
           {'3', 6, P{1120, 0}}, {'3', 7, P{1080, 0}}, {'3', 8, none}, {'3', 9, P{1120, 0}}, {'3', 10, none},
           {'3', 11, P{1120, 0}}, {'3', 1, none}, {'7', 6, P{1060, 0}}, {'7', 1, none},
           // Urgency at each practitioner's amount.
           {'U', 1, P{1000, 5000}}, {'U', 16, P{1000, 2515}}, {'U', 14, none}, {'O', 6, P{1000, 8000}},
           {'O', 12, none}, {'S', 1, P{1000, 8000}}, {'S', 12, P{1000, 8000}}, {'S', 14, P{1000, 4000}},
           {'F', 4, P{1000, 4000}}, {'F', 17, P{1000, 1906}}, {'P', 14, P{1000, 3500}}, {'P', 13, P{1000, 5000}},
           {'P', 1, none}, {'M', 15, P{1000, 2688}}, {'M', 1, none}, {'Y', 16, P{1130, 0}}, {'Y', 1, none},
           // No practitioner named: every grid. B's "0.49" beside "+49%"; "+15,7%".
           {'J', 5, P{1065, 0}}, {'A', 1, P{1000, 2300}}, {'B', 4, P{1490, 0}}, {'N', 17, P{1157, 0}}}) {
    SCOPED_TRACE(std::string(1, c.modifier) + " in grid " + std::to_string(c.grid));
    const auto* tariff = ref().rules().modifier_tariff(*d::ModifierCode::create(c.modifier), d::GridCode{c.grid}, kDate);
    // Presence is compared before the values. Once this fatal check has passed, a non-null tariff
    // guarantees that c.tariff holds a value, so dereferencing it below is well defined.
    ASSERT_EQ(tariff != nullptr, c.tariff.has_value());
    if (tariff) {
      EXPECT_EQ(P(tariff->coefficient.value, tariff->fixed.value), *c.tariff);
    }
  }
  EXPECT_EQ(ref().labels().modifiers.size(), 30u);
  // K covers several cases in the table; its general label must be the text about surgeons.
  EXPECT_THAT(ref().labels().modifiers.at(*d::ModifierCode::create('K')).str(),
              ::testing::HasSubstr("réalisés par les chirurgiens"));
}

TEST_F(BuiltInRelease, EachPractitionerHasTheGridOfItsColumnAndItsModifiers) {
  using O = d::PracticeOption;
  using S = d::Sector;
  using Sp = d::Specialty;
  struct Case {
    O option;
    S sector;
    Sp specialty;
    std::uint16_t beneficiary;
    // Empty for a practitioner who has no grid, as with the not_contracted sector.
    std::optional<std::uint16_t> grid;
  };
  // Pairs of rows vary one input at a time. A sector 2 surgeon without option moves from grid 4 to
  // 5 when the beneficiary goes from 1 to 2, whereas with optam_co both stay in grid 1.
  // Beneficiary 3 shares grid 4 with 1, and 4 shares grid 5 with 2. Under optam, the same change
  // leads from grid 2 to 3.
  for (const auto& c : std::vector<Case>{
           {O::none, S::sector_1, Sp::surgery_obstetrics, 1, 1},
           {O::optam_co, S::sector_2, Sp::surgery_obstetrics, 1, 1},
           {O::optam_co, S::sector_2, Sp::surgery_obstetrics, 2, 1},
           {O::optam, S::sector_2, Sp::surgery_obstetrics, 1, 2},
           {O::optam, S::sector_1_permanent_overfee, Sp::surgery_obstetrics, 2, 3},
           {O::none, S::sector_2, Sp::surgery_obstetrics, 1, 4},
           {O::none, S::sector_1_permanent_overfee, Sp::surgery_obstetrics, 3, 4},
           {O::none, S::sector_2, Sp::surgery_obstetrics, 2, 5},
           {O::none, S::sector_2, Sp::surgery_obstetrics, 4, 5},
           {O::none, S::sector_1, Sp::anesthesia, 2, 6},
           {O::optam_co, S::sector_1, Sp::anesthesia, 1, 7},
           {O::optam, S::sector_2, Sp::anesthesia, 1, 8},
           {O::optam, S::sector_2, Sp::anesthesia, 2, 9},
           {O::none, S::sector_2, Sp::anesthesia, 1, 10},
           {O::none, S::sector_2, Sp::anesthesia, 2, 11},
           {O::optam, S::sector_2, Sp::pediatrics, 1, 12},
           {O::none, S::sector_2, Sp::pediatrics, 2, 13},
           {O::none, S::sector_1, Sp::general_practice, 1, 14},
           {O::none, S::sector_1_permanent_overfee, Sp::general_practice, 1, 15},
           {O::optam, S::sector_1, Sp::other, 1, 16},
           {O::none, S::sector_2, Sp::other, 1, 17},
           {O::none, S::not_contracted, Sp::surgery_obstetrics, 1, std::nullopt},
           {O::none, S::not_contracted, Sp::anesthesia, 2, std::nullopt},
       }) {
    // The enums are printed as their integer values, in the order specialty, sector, option, then
    // beneficiary.
    SCOPED_TRACE(std::to_string(static_cast<int>(c.specialty)) + " " + std::to_string(static_cast<int>(c.sector)) +
                 " " + std::to_string(static_cast<int>(c.option)) + " for " + std::to_string(c.beneficiary));
    const auto grid = grid_of(c.option, c.sector, c.specialty, c.beneficiary);
    // Unwrapped to a plain number so that an absent grid compares equal to nullopt and a failure
    // shows readable values.
    EXPECT_EQ(grid ? std::optional(grid->value) : std::nullopt, c.grid);
  }
  // Codes 14 to 54 and grids 1 to 17 are both continuous ranges: a gap in the labels would leave a
  // code that cannot be shown by name.
  for (std::uint16_t context = 14; context <= 54; ++context)
    EXPECT_TRUE(ref().labels().practitioner_contexts.contains(d::PsContext{context})) << context;
  for (std::uint16_t grid = 1; grid <= 17; ++grid) EXPECT_TRUE(ref().labels().grids.contains(d::GridCode{grid}));
  EXPECT_EQ(ref().labels().grids.at(d::GridCode{5}).str(),
            "Chirurgie, obstétrique · hors secteur 1 sans option, patient C2S");
  // Each grid at its column: NFKA007 is 603.02 in the first, 569.20 in the second.
  const auto knee = [&](std::uint16_t grid) {
    return ref().price(*d::ActCode::from_str("NFKA007"), *d::ActivityCode::create(1), *d::PhaseCode::create(0),
                       d::GridCode{grid}, kDate);
  };
  // The two lists together hold the 17 grids, once each, so a grid attached to the wrong column
  // gives the other price and fails here.
  for (std::uint16_t grid : {1, 2, 3, 6, 7, 8, 9, 12, 14, 16}) EXPECT_EQ(knee(grid), d::Cents{60302}) << grid;
  for (std::uint16_t grid : {4, 5, 10, 11, 13, 15, 17}) EXPECT_EQ(knee(grid), d::Cents{56920}) << grid;
}

// What a surgeon types: the search finds the acts a coder would pick.
TEST_F(BuiltInRelease, CommonSurgicalTermsFindTheirActs) {
  // Keeps the order in which the search returns its results and cuts at limit, so the default also
  // requires an expected act to rank among the first 20.
  const auto codes = [&](std::string_view query, std::size_t limit = 20) {
    std::vector<std::string> out;
    for (const auto& [act, version] : ref().search(query, limit, kDate)) out.push_back(act->code().str());
    return out;
  };
  EXPECT_THAT(codes("prothèse totale de hanche"), Contains("NEKA020"));
  // The limit is raised to 1000 so that the size reflects the number of matches and not the cut at
  // 20.
  const auto knee = codes("genou", 1000);
  EXPECT_GT(knee.size(), 100u);
  EXPECT_THAT(knee, Contains("NFKA007"));
  // Just the first 20 results must contain the word itself; the longer list above is not held to
  // that.
  for (const auto& [act, version] : ref().search("genou", 20, kDate))
    EXPECT_THAT(version->long_label.str(), ::testing::HasSubstr("genou")) << act->code().str();
  // The query has no accent and leaves out the linking words, as people type it.
  EXPECT_THAT(codes("prothese genou"), Contains("NFKA008"));
  const auto carpal = codes("canal carpien");
  EXPECT_THAT(carpal, Contains("AHPA009"));
  EXPECT_THAT(carpal, Contains("AHPC001"));
}

// Companions and reminders never propose an act that the reference does not hold in force.
TEST_F(BuiltInRelease, CompanionsAndRemindersNameOnlyActsInForce) {
  // The variable may bear the namespace's name: a name followed by :: is looked up among
  // namespaces, types and templates, so the variable does not hide it.
  auto companions = companions::table::bundled();
  ASSERT_THAT(companions, IsOk());
  // Both ends are checked, the act that has companions and the acts listed for it.
  for (const auto& [act, end] : companions->acts()) {
    EXPECT_NE(ref().version_at(act, kDate), nullptr) << act.str();
    for (const auto& listed : companions->of(act)) EXPECT_NE(ref().version_at(listed.act, kDate), nullptr);
  }
  auto reminders = completeness::reminders::bundled();
  ASSERT_THAT(reminders, IsOk());
  std::set<std::string> numbers;
  for (const auto& [id, chapter] : ref().chapters().all()) numbers.insert(chapter.number);
  for (const auto& reminder : reminders->list()) {
    // A reminder has one selector for what it suggests and, optionally, one for when it applies.
    // Gathering pointers lets one loop check both without copying them.
    std::vector<const completeness::reminders::Selector*> selectors{&reminder.suggest};
    if (reminder.when) selectors.push_back(&*reminder.when);
    for (const auto* selector : selectors) {
      for (const auto& code : selector->codes) EXPECT_NE(ref().version_at(code, kDate), nullptr) << code.str();
      for (const auto& chapter : selector->chapters) EXPECT_TRUE(numbers.contains(chapter)) << chapter;
    }
    // Exceptions are checked as well: a code absent from the reference could not match an act on a
    // claim, and the exception would have no effect.
    for (const auto& code : reminder.except) EXPECT_NE(ref().version_at(code, kDate), nullptr) << code.str();
  }

  // After a hip fracture fixation, the reminder proposes its supplements of chapter
  // 19.02.03: the intraoperative X-ray and the bone graft.
  billing::Claim claim{{billing::ClaimLine{*d::ActCode::from_str("NBCA005"), {}, *d::ActivityCode::create(1)}},
                       kDate,
                       std::nullopt,
                       d::GridCode{1},
                       std::nullopt,
                       *d::ActivityCode::create(1)};
  const auto suggested = completeness::suggest(ref(), *reminders, claim);
  std::vector<std::string> acts;
  for (const auto& suggestion : suggested) acts.push_back(suggestion.act.str());
  // ElementsAre fixes the order and allows nothing else, so a further suggestion for this claim
  // fails the test.
  EXPECT_THAT(acts, ::testing::ElementsAre("YYYY012", "YYYY188"));
}

}  // namespace
}  // namespace ccam
