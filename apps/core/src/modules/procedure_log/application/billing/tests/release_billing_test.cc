// The modifiers of the reference the application embeds (release 81 of the CNAM tariff
// table), billed by each kind of practitioner as the table's texts allow them, through the
// entry quote and the simulation alike.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modules/procedure_log/application/billing/billing_service.h"
#include "modules/procedure_log/application/billing/pricing.h"
#include "modules/procedure_log/application/billing/tests/fees_fixture.h"

namespace procedure_log::application::billing {
namespace {

using namespace procedure_log::testing;
using domain::fees::Beneficiary;
using domain::profile::PracticeOption;
using domain::profile::Sector;
using domain::profile::Specialty;
using Kind = BillingIssue::Kind;

struct Case {
  const char* name;
  BillingProfile profile;
  Beneficiary beneficiary;
  const char* act;
  std::uint8_t activity;
  const char* modifiers;
  std::int64_t amount;       // cents
  std::vector<Kind> issues;  // of the line
};

class ReleaseModifiersTest : public FeesTest {
 protected:
  // The case as an entry's one billed act, quoted with the profile.
  TariffLine quoted(const Case& c) {
    catalogs_->items = {codification(std::string(c.act))};
    ProcedureContent content = content_on(kDate);
    content.billing.beneficiary = c.beneficiary;
    auto act = billed(catalogs_->items.front().id);
    act.coding = coding(c);
    content.billing.acts.push_back(act);
    const domain::catalog::CatalogIndex index(catalogs_->items);
    auto quote = Pricing(index, *reference_, c.profile).quote(content);
    EXPECT_EQ(quote.lines.size(), 1u);
    return quote.lines.empty() ? TariffLine{} : quote.lines.front().line;
  }

  // The case simulated with the profile: the simulation knows nothing of the patient's cover.
  TariffLine simulated(const Case& c) {
    Simulation simulation;
    simulation.date = kDate;
    simulation.profile = c.profile;
    const auto made = coding(c);
    simulation.acts.push_back({c.act, made.modifiers, made.activity, std::nullopt, std::nullopt, std::nullopt});
    auto outcome = BillingService(catalogs_, profiles_, reference_, clock_).simulate(simulation);
    EXPECT_TRUE(outcome.has_value());
    return outcome && outcome->lines.size() == 1 ? outcome->lines.front().line : TariffLine{};
  }

  static domain::billing::ActCoding coding(const Case& c) {
    domain::billing::ActCoding out;
    out.modifiers = *domain::billing::ModifierCode::parse_all(c.modifiers);
    out.activity = *domain::billing::ActivityCode::create(c.activity);
    return out;
  }

  static inline const auto kDate = day(2026, 3, 16);
};

const BillingProfile kSurgeon1 = profile_of(Specialty::surgery_obstetrics, Sector::sector_1);
const BillingProfile kSurgeon2 = profile_of(Specialty::surgery_obstetrics, Sector::sector_2);
const BillingProfile kSurgeonOptam = profile_of(Specialty::surgery_obstetrics, Sector::sector_2, PracticeOption::optam);
const BillingProfile kSurgeonOptamCo =
    profile_of(Specialty::surgery_obstetrics, Sector::sector_2, PracticeOption::optam_co);
const BillingProfile kAnaesthetist1 = profile_of(Specialty::anesthesia, Sector::sector_1);
const BillingProfile kAnaesthetist2 = profile_of(Specialty::anesthesia, Sector::sector_2);
const BillingProfile kAnaesthetistOptam = profile_of(Specialty::anesthesia, Sector::sector_2, PracticeOption::optam);
const BillingProfile kAnaesthetistOptamCo =
    profile_of(Specialty::anesthesia, Sector::sector_1, PracticeOption::optam_co);
const BillingProfile kGeneralPractitioner = profile_of(Specialty::general_practice, Sector::sector_1);
const BillingProfile kPaediatrician = profile_of(Specialty::pediatrics, Sector::sector_2);

// NFFC004 (knee arthroscopy) is 199.53 € in the first column, 185.95 € in the second; NEKA020
// (total hip replacement) 459.80 € in both, its anaesthesia 229.90 €.
const std::vector<Case> kCases = {
    // T is for surgeons with OPTAM, K for those in sector 1 or with OPTAM-ACO.
    {"sector 1 surgeon, T: none", kSurgeon1, Beneficiary::standard, "NFFC004", 1, "T", 19953, {}},
    {"OPTAM surgeon, T: 21.5 %", kSurgeonOptam, Beneficiary::standard, "NFFC004", 1, "T", 24243, {}},
    {"sector 1 surgeon, K: 30 %", kSurgeon1, Beneficiary::standard, "NFFC004", 1, "K", 25939, {}},
    {"OPTAM-ACO surgeon, K: 30 %", kSurgeonOptamCo, Beneficiary::standard, "NFFC004", 1, "K", 25939, {}},
    {"OPTAM surgeon, K: derogation only", kSurgeonOptam, Beneficiary::standard, "NFFC004", 1, "K", 19953,
     {}},
    // K by derogation for a C2S patient, at the second column's 25 %; an emergency the quote
    // cannot know, so outside C2S K adds nothing.
    {"sector 2 surgeon, K: derogation only", kSurgeon2, Beneficiary::standard, "NFFC004", 1, "K", 18595,
     {}},
    {"sector 2 surgeon, C2S patient, K: 25 %", kSurgeon2, Beneficiary::c2s, "NFFC004", 1, "K", 23244, {}},
    {"OPTAM surgeon, C2S patient, K: 30 %", kSurgeonOptam, Beneficiary::c2s, "NFFC004", 1, "K", 25939, {}},
    {"sector 2 surgeon, AME patient, K: derogation only", kSurgeon2, Beneficiary::ame, "NFFC004", 1, "K", 18595,
     {}},
    // The anaesthetists' modifiers on activity 4 only.
    {"surgeon's activity, 3: refused", kSurgeon1, Beneficiary::standard, "NEKA020", 1, "3", 45980,
     {Kind::ModifierNotAllowed}},
    {"surgeon's activity, A: refused", kSurgeon1, Beneficiary::standard, "NEKA020", 1, "A", 45980,
     {Kind::ModifierNotAllowed}},
    {"sector 1 anaesthetist, 3: 12 %", kAnaesthetist1, Beneficiary::standard, "NEKA020", 4, "3", 25749, {}},
    {"OPTAM-ACO anaesthetist, 3: 8 %", kAnaesthetistOptamCo, Beneficiary::standard, "NEKA020", 4, "3", 24829, {}},
    {"OPTAM anaesthetist, 3: derogation only", kAnaesthetistOptam, Beneficiary::standard, "NEKA020", 4, "3", 22990,
     {}},
    {"OPTAM anaesthetist, C2S patient, 3: 12 %", kAnaesthetistOptam, Beneficiary::c2s, "NEKA020", 4, "3", 25749, {}},
    {"sector 2 anaesthetist, C2S patient, 3: 12 %", kAnaesthetist2, Beneficiary::c2s, "NEKA020", 4, "3", 25749, {}},
    {"anaesthesia, J: refused", kAnaesthetist1, Beneficiary::standard, "NEKA020", 4, "J", 22990,
     {Kind::ModifierNotAllowed}},
    {"anaesthesia, 7 and A", kAnaesthetist1, Beneficiary::standard, "NEKA020", 4, "7A", 26669, {}},
    // Urgency at each practitioner's amount: P is not the surgeons'.
    {"surgeon, P: none", kSurgeon1, Beneficiary::standard, "NEKA020", 1, "P", 45980, {}},
    {"surgeon, S: 80 €", kSurgeon1, Beneficiary::standard, "NEKA020", 1, "S", 53980, {}},
    {"anaesthetist, S: 80 €", kAnaesthetist1, Beneficiary::standard, "NEKA020", 4, "S", 30990, {}},
    {"general practitioner, S: 40 €", kGeneralPractitioner, Beneficiary::standard, "NEKA020", 1, "S", 49980, {}},
    {"general practitioner, P: 35 €", kGeneralPractitioner, Beneficiary::standard, "NEKA020", 1, "P", 49480, {}},
    {"paediatrician, P: 50 €", kPaediatrician, Beneficiary::standard, "NEKA020", 1, "P", 50980, {}},
};

TEST_F(ReleaseModifiersTest, EachModifierIsPricedForThePractitionersItsTextNames) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TariffLine entry = quoted(c);
    EXPECT_EQ(entry.amount.value, c.amount);
    EXPECT_TRUE(entry.priced);
    EXPECT_EQ(kinds(entry.issues), c.issues);
    if (c.beneficiary != Beneficiary::standard) continue;
    const TariffLine simulation = simulated(c);
    EXPECT_EQ(simulation.amount.value, c.amount);
    EXPECT_EQ(kinds(simulation.issues), c.issues);
  }
}

// What the act sheet and the editor offer on each activity of NEKA020, whose list is
// "[A, F, J, K, T, P, S, U, O, 7, 4, 3]".
TEST_F(ReleaseModifiersTest, EachActivityOffersItsOwnModifiers) {
  const auto details = reference_->details("NEKA020", kDate, kAnaesthetist1);
  ASSERT_TRUE(details.has_value());
  std::vector<std::string> offered;
  for (const auto& activity : details->activities) {
    std::string codes;
    for (const auto& modifier : activity.modifiers) codes += modifier.code;
    offered.push_back(std::to_string(activity.code) + ":" + codes);
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"1:FJKOPSTU", "4:347AFOSU"}));
  EXPECT_EQ(details->grid->label, "Anesthésie · secteur 1 sans option");

  Case c{"anaesthesia", kAnaesthetist1, Beneficiary::standard, "NEKA020", 4, "", 22990, {}};
  std::string choices;
  for (const auto& choice : quoted(c).options.modifiers) choices += static_cast<char>(choice.code.character());
  EXPECT_EQ(choices, "347AFOSU");
}

}  // namespace
}  // namespace procedure_log::application::billing
