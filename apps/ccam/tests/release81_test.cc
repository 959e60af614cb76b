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

d::Date day(int y, unsigned m, unsigned dd) { return *d::Date::from_ymd(y, m, dd); }

class BuiltInRelease : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto decoded = storage::bundled();
    ASSERT_THAT(decoded, IsOk());
    reference_ = new d::Nomenclature(std::move(*decoded));
  }
  static void TearDownTestSuite() {
    delete reference_;
    reference_ = nullptr;
  }
  static const d::Nomenclature& ref() { return *reference_; }

  static std::optional<d::GridCode> grid_of(d::PracticeOption option, d::Sector sector) {
    const auto context = d::Practitioner{option, sector, d::Specialty::surgery_obstetrics}.ps_context();
    if (!context) return std::nullopt;
    return ref().grid_for(*context, kDate);
  }

  static inline const d::Date kDate = day(2026, 3, 16);
  static inline d::Nomenclature* reference_ = nullptr;
};

TEST_F(BuiltInRelease, IsRelease81WithEveryActOfTheTable) {
  EXPECT_EQ(ref().release(), (d::Release{81, day(2026, 1, 1), day(2026, 1, 1)}));
  EXPECT_EQ(ref().acts().size(), 8257u);
  EXPECT_EQ(ref().acts_in_force(day(2026, 1, 1)).size(), 8257u);
  EXPECT_THAT(ref().acts_in_force(day(2025, 12, 31)), IsEmpty());
  EXPECT_THAT(ref().incompatible_pairs(), IsEmpty());

  // The label as published, on one line even where the sheet wraps it.
  const auto* hip = ref().version_at(*d::ActCode::from_str("NEKA020"), kDate);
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
  ASSERT_EQ(v->activities.size(), 2u);
  EXPECT_EQ(v->activities[1].code, *d::ActivityCode::create(4));
  for (char m : std::string("AFJKTPSUO3")) EXPECT_TRUE(v->activities[0].modifiers.contains(*d::ModifierCode::create(m)));
  EXPECT_FALSE(v->activities[0].modifiers.contains(*d::ModifierCode::create('L')));
  EXPECT_THAT(v->activities[0].complements,
              Contains(d::ActivityRef{*d::ActCode::from_str("YYYY188"), *d::ActivityCode::create(1)}));
  EXPECT_EQ(v->kind, d::ActKind::isolated);
  EXPECT_EQ(ref().chapter_path(*v).back()->number, "01.02.03");

  const auto kind_of = [&](const char* code) { return ref().version_at(*d::ActCode::from_str(code), kDate)->kind; };
  EXPECT_EQ(kind_of("YYYY188"), d::ActKind::complementary);  // 19.02.03, never coded alone
  EXPECT_EQ(kind_of("ZZLP025"), d::ActKind::complementary);  // chapter 18

  const auto version = [&](const char* code) { return ref().version_at(*d::ActCode::from_str(code), kDate); };
  EXPECT_EQ(version("QEEB317")->reimbursement, d::Reimbursement::under_conditions);
  EXPECT_TRUE(version("QEMA006")->prior_agreement);
  EXPECT_FALSE(version("QEEB317")->prior_agreement);
  EXPECT_EQ(version("QEDA002")->reimbursement, d::Reimbursement::not_reimbursable);
  EXPECT_EQ(version("NEKA020")->reimbursement, d::Reimbursement::reimbursable);
  // Phases 1 and 2 of one activity; the table's "248, 15" is 248.15 euros.
  EXPECT_EQ(version("DEQA001")->activities.at(0).phases.size(), 2u);
  EXPECT_EQ(ref().price(*d::ActCode::from_str("ADGA724"), *d::ActivityCode::create(1), *d::PhaseCode::create(0),
                        d::GridCode{1}, kDate),
            d::Cents{24815});
}

TEST_F(BuiltInRelease, ChaptersComeFromTheHeadingsAndAMissingOneSaysSo) {
  const auto& all = ref().chapters().all();
  EXPECT_EQ(all.size(), 1723u);  // 1,722 headings and one left out
  std::map<std::string, const d::Chapter*> by_number;
  for (const auto& [id, chapter] : all) by_number[chapter.number] = &chapter;
  ASSERT_TRUE(by_number.contains("01"));
  EXPECT_EQ(by_number["01"]->label.str(), "SYSTÈME NERVEUX CENTRAL, PÉRIPHÉRIQUE ET AUTONOME");
  EXPECT_EQ(by_number["01"]->parent, std::nullopt);
  ASSERT_TRUE(by_number.contains("11.02.05.01"));
  ASSERT_TRUE(by_number.contains("08.03.02"));
  EXPECT_EQ(by_number["08.03.02"]->label.str(), "Intitulé absent de la table tarifaire");
  EXPECT_EQ(by_number["08.03.02"]->parent, by_number["08.03"]->id);
  EXPECT_EQ(by_number["08.03.02.01"]->parent, by_number["08.03.02"]->id);
  EXPECT_EQ(ref().chapter_act_counts(kDate)->at(by_number["19.02.03"]->id), 15u);
}

TEST_F(BuiltInRelease, ModifiersCarryTheTablesPercentagesAndAmounts) {
  struct Case {
    char modifier;
    std::uint32_t first_coefficient, second_coefficient;
    std::int64_t fixed;
  };
  // K and the urgency modifiers as the table gives them for surgeons; B's "0.49" beside
  // "+49%"; "21,5%" without its sign.
  for (const auto& c : std::vector<Case>{{'K', 1300, 1250, 0},
                                         {'T', 1215, 1165, 0},
                                         {'J', 1065, 1065, 0},
                                         {'N', 1157, 1157, 0},
                                         {'B', 1490, 1490, 0},
                                         {'A', 1000, 1000, 2300},
                                         {'U', 1000, 1000, 5000},
                                         {'S', 1000, 1000, 8000},
                                         {'F', 1000, 1000, 4000},
                                         {'3', 1120, 1120, 0}}) {
    SCOPED_TRACE(c.modifier);
    const auto code = *d::ModifierCode::create(c.modifier);
    const auto* first = ref().rules().modifier_tariff(code, d::GridCode{1}, kDate);
    const auto* second = ref().rules().modifier_tariff(code, d::GridCode{2}, kDate);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->coefficient.value, c.first_coefficient);
    EXPECT_EQ(second->coefficient.value, c.second_coefficient);
    EXPECT_EQ(first->fixed.value, c.fixed);
    EXPECT_EQ(ref().labels().modifiers.at(code), first->label);
  }
  EXPECT_EQ(ref().labels().modifiers.size(), 30u);
}

TEST_F(BuiltInRelease, ContextsReadTheirColumnAndTheNonContractedNone) {
  using O = d::PracticeOption;
  using S = d::Sector;
  EXPECT_EQ(grid_of(O::none, S::sector_1), d::GridCode{1});
  EXPECT_EQ(grid_of(O::optam, S::sector_2), d::GridCode{1});
  EXPECT_EQ(grid_of(O::optam_co, S::sector_2), d::GridCode{1});
  EXPECT_EQ(grid_of(O::optam, S::sector_1_permanent_overfee), d::GridCode{1});
  EXPECT_EQ(grid_of(O::none, S::sector_2), d::GridCode{2});
  EXPECT_EQ(grid_of(O::none, S::sector_1_permanent_overfee), d::GridCode{2});
  EXPECT_EQ(grid_of(O::none, S::not_contracted), std::nullopt);
  for (std::uint16_t context = 14; context <= 54; ++context)
    EXPECT_TRUE(ref().labels().practitioner_contexts.contains(d::PsContext{context})) << context;
  EXPECT_EQ(ref().labels().grids.at(d::GridCode{1}).str(), "Secteur 1 / adhérent OPTAM/OPTAM-ACO");
  EXPECT_EQ(ref().labels().grids.at(d::GridCode{2}).str(), "Hors secteur 1 / hors adhérent OPTAM/OPTAM-ACO");
}

// What a surgeon types: the search finds the acts a coder would pick.
TEST_F(BuiltInRelease, CommonSurgicalTermsFindTheirActs) {
  const auto codes = [&](std::string_view query, std::size_t limit = 20) {
    std::vector<std::string> out;
    for (const auto& [act, version] : ref().search(query, limit, kDate)) out.push_back(act->code().str());
    return out;
  };
  EXPECT_THAT(codes("prothèse totale de hanche"), Contains("NEKA020"));
  const auto knee = codes("genou", 1000);
  EXPECT_GT(knee.size(), 100u);
  EXPECT_THAT(knee, Contains("NFKA007"));
  for (const auto& [act, version] : ref().search("genou", 20, kDate))
    EXPECT_THAT(version->long_label.str(), ::testing::HasSubstr("genou")) << act->code().str();
  EXPECT_THAT(codes("prothese genou"), Contains("NFKA008"));
  const auto carpal = codes("canal carpien");
  EXPECT_THAT(carpal, Contains("AHPA009"));
  EXPECT_THAT(carpal, Contains("AHPC001"));
}

// Companions and reminders never propose an act that the reference does not hold in force.
TEST_F(BuiltInRelease, CompanionsAndRemindersNameOnlyActsInForce) {
  auto companions = companions::table::bundled();
  ASSERT_THAT(companions, IsOk());
  for (const auto& [act, end] : companions->acts()) {
    EXPECT_NE(ref().version_at(act, kDate), nullptr) << act.str();
    for (const auto& listed : companions->of(act)) EXPECT_NE(ref().version_at(listed.act, kDate), nullptr);
  }
  auto reminders = completeness::reminders::bundled();
  ASSERT_THAT(reminders, IsOk());
  std::set<std::string> numbers;
  for (const auto& [id, chapter] : ref().chapters().all()) numbers.insert(chapter.number);
  for (const auto& reminder : reminders->list()) {
    std::vector<const completeness::reminders::Selector*> selectors{&reminder.suggest};
    if (reminder.when) selectors.push_back(&*reminder.when);
    for (const auto* selector : selectors) {
      for (const auto& code : selector->codes) EXPECT_NE(ref().version_at(code, kDate), nullptr) << code.str();
      for (const auto& chapter : selector->chapters) EXPECT_TRUE(numbers.contains(chapter)) << chapter;
    }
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
  EXPECT_THAT(acts, ::testing::ElementsAre("YYYY012", "YYYY188"));
}

}  // namespace
}  // namespace ccam
