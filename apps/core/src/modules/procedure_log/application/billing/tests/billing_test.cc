/*
 * Tests the quote of an entry, the simulation and the service's stored states on the fixture's
 * catalog and profile stores, whose contents and failures the tests set directly. Pricing tests
 * add items to the catalog, build an entry from their ids and quote it; the index is rebuilt at
 * each quote, so items must be added before. Service tests inherit those helpers and go through
 * BillingService instead. Amounts are in cents, and the expected prices depend on the reference
 * data and on the date of each entry or simulation.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "modules/procedure_log/application/billing/billing_service.h"
#include "modules/procedure_log/application/billing/tests/fees_fixture.h"
#include "storage/snapshot.h"
#include "support/builders.h"

namespace procedure_log::application::billing {
namespace {

using namespace procedure_log::testing;
using domain::reference::TariffLineRequest;
using domain::values::Laterality;
using domain::values::LimbSide;
using Kind = BillingIssue::Kind;

constexpr auto L = LimbSide::left;
constexpr auto R = LimbSide::right;

// Keeps order and repeats, so comparing with a list also checks that a code is suggested only
// once.
std::vector<std::string> codes_of(const std::vector<domain::reference::SuggestedAct>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.code);
  return out;
}

std::vector<std::optional<LimbSide>> sides_of(const ProcedureQuote& quote) {
  std::vector<std::optional<LimbSide>> out;
  for (const auto& line : quote.lines) out.push_back(line.side);
  return out;
}

// Only the code is filled in; the other coding choices stay at their defaults.
TariffLineRequest request_of(std::string code) {
  TariffLineRequest out;
  out.code = std::move(code);
  return out;
}

class PricingTest : public FeesTest {
 protected:
  // A codification item per code, in the catalog.
  uuid::Uuid item(std::optional<std::string> code) {
    // Twins in an entry are matched by catalog id, so a test that needs them calls this once and
    // bills the returned id twice.
    auto made = codification(code, code.value_or("Sans code"));
    catalogs_->items.push_back(made);
    return made.id;
  }

  ProcedureQuote quote(const domain::entry::ProcedureContent& content,
                       std::optional<domain::profile::BillingProfile> profile = kSurgeon) {
    // Pricing keeps a reference to the index, so the index lives in the fixture. Rebuilding it
    // here picks up the items added since the last quote.
    index_ = domain::catalog::CatalogIndex(catalogs_->items);
    return Pricing(index_, *reference_, profile).quote(content);
  }

  domain::catalog::CatalogIndex index_;
};

// Mixes three acts that cannot be found with two that are priced, to show that a failing act takes
// no neighbour's priced line and that the billed order is kept.
TEST_F(PricingTest, EachLineKeepsItsActCodeIssuesAndSuggestions) {
  auto content = content_on(day(2025, 6, 2));
  // No catalog item has this id, so its code is empty and the act is left out of the request. The
  // codes bad and XXXX999 are sent to the reference, yet all three come out with the same issue.
  const uuid::Uuid missing = nth_id(99);
  const auto bad = item("bad");
  const auto unknown = item("XXXX999");
  const auto wound = item("AAJA006");
  const auto gallbladder = item("HMFC004");
  for (const auto& id : {missing, bad, unknown, wound, gallbladder}) content.billing.acts.push_back(billed(id));
  const auto q = quote(content);
  ASSERT_EQ(q.lines.size(), 5u);
  const std::vector<std::optional<std::string>> codes = {std::nullopt, "bad", "XXXX999", "AAJA006", "HMFC004"};
  const std::vector<uuid::Uuid> ids = {missing, bad, unknown, wound, gallbladder};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(q.lines[i].code, codes[i]) << i;
    EXPECT_EQ(q.lines[i].act_id, ids[i]) << i;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kinds(q.lines[i].line.issues), std::vector<Kind>{Kind::NotInReference}) << i;
    EXPECT_FALSE(q.lines[i].line.known) << i;
  }
  EXPECT_TRUE(q.lines[3].line.known);
  EXPECT_TRUE(q.lines[4].line.known);
  // Both acts call for the supplement; it goes to the first, once.
  EXPECT_EQ(codes_of(q.lines[3].line.suggestions), std::vector<std::string>{"YYYY188"});
  EXPECT_EQ(q.lines[3].line.suggestions[0].label,
            "Supplément pour prélèvement peropératoire et pose d'autogreffe osseuse à distance du foyer");
  EXPECT_TRUE(q.lines[4].line.suggestions.empty());
  content.billing.dismissed_suggestions = {"YYYY188"};
  // A dismissal changes the content, not a finished quote, so the entry has to be quoted again.
  EXPECT_TRUE(quote(content).lines[3].line.suggestions.empty());
  EXPECT_EQ(q.lines[3].line.label, "Parage d'une plaie craniocérébrale");
  // The three lines not found make the tariff unknown, but NotInReference is not a halting kind,
  // so the entry is not blocked.
  EXPECT_TRUE(q.has_unknown_tariff());
  EXPECT_FALSE(q.is_blocked());
  // 420.00 € at full rate and 260.00 € at half rate.
  EXPECT_EQ(q.total, 42000 + 13000);
  // The payment summary is given the quote's own total, here 55000 cents.
  EXPECT_EQ(q.payment.ccam, q.total);
  ASSERT_TRUE(q.grid.has_value());
  EXPECT_EQ(q.grid->label, "Secteur 1 et adhérents OPTAM ou OPTAM-ACO");
}

// Sides are settled before the profile is looked at, so each case is quoted with and without one
// and must give the same answer.
TEST_F(PricingTest, SidesOfBilateralTwins) {
  const auto knee = item("NFKA007");
  const auto hip = item("NEKA012");
  struct Case {
    std::string name;
    std::optional<Laterality> laterality;
    std::vector<domain::billing::BilledAct> acts;
    std::vector<std::optional<LimbSide>> expected;
  };
  // Two given sides are kept even when both are left. With three copies each act counts 3 and none
  // gets a side. Outside a bilateral entry even a given side is dropped.
  const std::vector<Case> cases = {
      {"twins without sides", Laterality::bilateral, {billed(knee), billed(hip), billed(knee)}, {L, std::nullopt, R}},
      {"twin with a side", Laterality::bilateral, {billed(knee), billed(knee, L)}, {R, L}},
      {"both given", Laterality::bilateral, {billed(knee, L), billed(knee, L)}, {L, L}},
      {"three copies", Laterality::bilateral, {billed(knee), billed(knee), billed(knee)},
       {std::nullopt, std::nullopt, std::nullopt}},
      {"left drops a given side", Laterality::left, {billed(knee, R), billed(knee)}, {std::nullopt, std::nullopt}},
      {"no laterality", std::nullopt, {billed(knee, R), billed(hip, L)}, {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    auto content = content_on(day(2025, 6, 2));
    content.clinical.laterality = c.laterality;
    content.billing.acts = c.acts;
    EXPECT_EQ(sides_of(quote(content)), c.expected) << c.name;
    EXPECT_EQ(sides_of(quote(content, std::nullopt)), c.expected) << c.name << " without profile";
  }
}

TEST_F(PricingTest, WithoutProfile) {
  auto content = content_on(day(2025, 6, 2));
  // One code the reference holds, one it does not, and one item without a code: only the first may
  // come out as known.
  content.billing.acts = {billed(item("HMFC004")), billed(item("XXXX999")), billed(item(std::nullopt))};
  content.billing.over_fee = *domain::values::Money::from_cents(7000);
  const auto q = quote(content, std::nullopt);
  ASSERT_EQ(q.lines.size(), 3u);
  EXPECT_TRUE(q.lines[0].line.known);
  EXPECT_FALSE(q.lines[1].line.known);
  EXPECT_FALSE(q.lines[2].line.known);
  for (const auto& line : q.lines) {
    // The lines carry no issue of their own, since the missing profile is reported once for the
    // whole quote. Even the known act has no label here, unlike in a simulation.
    EXPECT_TRUE(line.line.issues.empty());
    EXPECT_FALSE(line.line.priced);
    EXPECT_FALSE(line.line.label.has_value());
  }
  EXPECT_EQ(kinds(q.issues), std::vector<Kind>{Kind::ProfileMissing});
  EXPECT_EQ(q.total, std::nullopt);
  EXPECT_EQ(q.grid, std::nullopt);
  EXPECT_EQ(q.payment.ccam, std::nullopt);
  // The over-fee comes from the entry and not from the tariff, so it stays in the summary while
  // the tariff part is absent.
  EXPECT_EQ(q.payment.over_fee, 7000);
  ASSERT_EQ(q.findings.size(), 1u);
  EXPECT_EQ(q.findings[0].rule, domain::compliance::RuleId::written_estimate);
  EXPECT_EQ(q.findings[0].severity, domain::compliance::Severity::warning);

  // No act: the tariff is unknown, but nothing is missing from an entry without acts.
  const auto empty = content_on(day(2025, 6, 2));
  // The quote answers true through ProfileMissing alone. The settled state below also requires at
  // least one act, and so gives false for the same content.
  EXPECT_TRUE(quote(empty, std::nullopt).has_unknown_tariff());
  index_ = domain::catalog::CatalogIndex(catalogs_->items);
  // Built directly because the payment state is needed and the helper returns only a quote. The
  // index is a fixture member and outlives this object, which borrows it.
  const Pricing pricing(index_, *reference_, std::nullopt);
  EXPECT_FALSE(pricing.of(entry_of(1, empty)).unknown_tariff);
  EXPECT_TRUE(pricing.of(entry_of(2, content)).unknown_tariff);

  // With a profile, an entry without acts has a total of zero and no issue.
  const auto priced = quote(empty);
  // The total is zero rather than absent: once there is a profile, the sum over no lines is known.
  EXPECT_EQ(priced.total, 0);
  EXPECT_TRUE(priced.issues.empty());
}

TEST_F(PricingTest, BeforeTheHistory) {
  // The reference's history starts on 1 January 2025, so an entry of 3 June 2024 falls before it.
  auto content = content_on(day(2024, 6, 3));
  content.billing.acts = {billed(item("HMFC004"))};
  const auto q = quote(content);
  ASSERT_EQ(q.issues.size(), 1u);
  EXPECT_EQ(q.issues[0].kind, Kind::OutsideHistory);
  EXPECT_EQ(q.issues[0].history_start, day(2025, 1, 1));
  EXPECT_FALSE(q.lines[0].line.priced);
  // The unpriced line adds nothing to the sum, which gives 0 and not an absent total; the unknown
  // tariff checked next tells this from a real zero.
  EXPECT_EQ(q.total, 0);
  EXPECT_TRUE(q.has_unknown_tariff());
}

TEST_F(PricingTest, ActivityChoicesOfASurgeonAndAnAnaesthetist) {
  auto content = content_on(day(2025, 6, 2));
  // The same act is quoted under two profiles, so the differences below come from the profile
  // alone.
  content.billing.acts = {billed(item("DBKA006"))};
  const auto activities = [](const ProcedureQuote& q) {
    std::vector<int> out;
    for (const auto& c : q.lines[0].line.options.activities) out.push_back(c.code.value());
    return out;
  };
  const auto surgeon = quote(content);
  EXPECT_EQ(activities(surgeon), std::vector<int>{1});
  EXPECT_EQ(surgeon.lines[0].line.activity->value(), 1);
  EXPECT_EQ(surgeon.lines[0].line.options.activities[0].label, "Acte du praticien");
  EXPECT_EQ(surgeon.lines[0].line.amount.value, 145000);
  // The anaesthetist may choose among 1, 4 and 5. The amount goes from 145000 to 62000 cents
  // because the price follows the activity taken, which is not the first one listed.
  const auto anaesthetist = quote(content, kAnaesthetist);
  EXPECT_EQ(activities(anaesthetist), (std::vector<int>{1, 4, 5}));
  // The claim's default activity is 4 for an anaesthetist: its phases and modifiers.
  EXPECT_EQ(anaesthetist.lines[0].line.activity->value(), 4);
  EXPECT_EQ(anaesthetist.lines[0].line.amount.value, 62000);
  EXPECT_FALSE(anaesthetist.lines[0].line.options.phases.empty());
  std::string modifiers;
  // Joined into one string so that a single comparison checks both which modifiers are offered and
  // their order.
  for (const auto& m : anaesthetist.lines[0].line.options.modifiers) modifiers += static_cast<char>(m.code.character());
  EXPECT_EQ(modifiers, "3478AFPSU");
}

// A reference with the built-in rules and labels and the given acts.
::ccam::domain::Nomenclature with_acts(std::vector<::ccam::domain::Act> acts, bool grids = true) {
  // The built-in release and labels are kept while the acts are replaced. With grids false the
  // rules are empty too, which leaves the reference no tariff grid to pick.
  auto bundled = std::move(::ccam::storage::bundled()).value();
  return ::ccam::domain::Nomenclature(bundled.release(), std::move(acts), {}, {},
                                      grids ? bundled.rules() : ::ccam::domain::Rules{}, bundled.labels());
}

TEST_F(PricingTest, WithoutGrid) {
  namespace cb = ::ccam::testing;
  // The act does carry a price of 1000, so the missing tariff can only come from the missing grid.
  use_built_in(with_acts({cb::act("HMFC004", {cb::version(cb::day(2025, 1, 1), {}, "Cholécystectomie",
                                                             std::nullopt, {cb::priced_activity(1, {{1, 1000}})})})},
                         false));
  auto content = content_on(day(2025, 6, 2));
  content.billing.acts = {billed(item("HMFC004")), billed(item("XXXX999"))};
  const auto q = quote(content);
  EXPECT_EQ(kinds(q.issues), std::vector<Kind>{Kind::NoTariff});
  EXPECT_EQ(q.grid, std::nullopt);
  // XXXX999 is not among the acts, yet without a grid it gets NoTariff and counts as known, just
  // like the act that exists.
  for (const auto& line : q.lines) {
    EXPECT_EQ(kinds(line.line.issues), std::vector<Kind>{Kind::NoTariff});
    EXPECT_TRUE(line.line.known);
  }
}

TEST_F(PricingTest, TotalsSaturateOverAReferencePricedNearTheLimit) {
  namespace cb = ::ccam::testing;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // A price one below the limit still fits by itself, but a second such line makes the sum
  // overflow, even at half rate.
  const auto huge = [](const char* code) {
    return cb::act(code, {cb::version(cb::day(2025, 1, 1), {}, "Acte", std::nullopt,
                                      {cb::priced_activity(1, {{1, kMax - 1}, {2, kMax - 1}})})});
  };
  use_built_in(with_acts({huge("AAAA001"), huge("BBBB001"), huge("CCCC001")}));
  auto content = content_on(day(2025, 6, 2));
  content.billing.acts = {billed(item("AAAA001")), billed(item("BBBB001")), billed(item("CCCC001"))};
  content.billing.over_fee = *domain::values::Money::from_cents(100);
  const auto q = quote(content);
  ASSERT_EQ(q.lines.size(), 3u);
  EXPECT_TRUE(q.lines[0].line.priced);
  EXPECT_TRUE(q.lines[1].line.priced);
  // The sum stops at the limit; a plain signed addition would be undefined behaviour here.
  EXPECT_EQ(q.total, kMax);
  EXPECT_EQ(q.payment.ccam, kMax);

  // The simulation adds up its lines in a loop of its own, so its clamping is checked apart from
  // the quote's.
  BillingService service(catalogs_, profiles_, reference_, clock_);
  Simulation simulation;
  simulation.date = day(2025, 6, 2);
  for (const char* code : {"AAAA001", "BBBB001"}) simulation.acts.push_back(request_of(code));
  simulation.profile = kSurgeon;
  const auto outcome = service.simulate(simulation);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->total, kMax);
  // These prices only overflow upwards, so the lower limit is checked on the helper itself: the
  // minimum plus -1 stays at the minimum.
  EXPECT_EQ(saturating_add(std::numeric_limits<std::int64_t>::min(), -1), std::numeric_limits<std::int64_t>::min());
}

class BillingServiceTest : public PricingTest {
 protected:
  // A new service at each call is enough, since it holds only shared pointers: the stores'
  // contents and failure flags carry over from one call to the next.
  BillingService service() { return BillingService(catalogs_, profiles_, reference_, clock_); }

  static Simulation simulation_of(std::vector<std::string> codes) {
    Simulation out;
    out.date = day(2025, 6, 2);
    for (auto& code : codes) out.acts.push_back(request_of(std::move(code)));
    return out;
  }

  SimulationOutcome run(const Simulation& simulation) {
    auto outcome = service().simulate(simulation);
    EXPECT_TRUE(outcome.has_value());
    // A failed expectation does not stop the test, so an empty outcome is returned instead of
    // reading the value of a failed result.
    if (!outcome) return {};
    return std::move(outcome).value();
  }
};

TEST_F(BillingServiceTest, SimulationSize) {
  profiles_->set(kSurgeon);
  // 31 acts is one over the limit.
  auto too_many = simulation_of(std::vector<std::string>(31, "HMFC004"));
  const auto refused = service().simulate(too_many);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ProcedureLogError(domain::DomainError::SimulationTooLarge));
  EXPECT_EQ(refused.error().message(), "a simulation holds too many acts");
  // This simulation brings no profile and would need the stored one, so a count of zero shows that
  // the size is checked before the fetch.
  EXPECT_EQ(profiles_->reads, 0);

  // Exactly 30 acts must pass, as the limit itself is allowed.
  too_many.acts.pop_back();
  const auto priced = service().simulate(too_many);
  ASSERT_TRUE(priced.has_value());
  EXPECT_EQ(priced->lines.size(), 30u);
}

TEST_F(BillingServiceTest, SimulationProfileSidesAndVerdicts) {
  // No profile anywhere: labelled lines, review.
  auto plain = simulation_of({"HMFC004", "XXXX999"});
  auto outcome = service().simulate(plain);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->lines[0].line.label, "Cholécystectomie, par cœlioscopie");
  EXPECT_TRUE(outcome->lines[0].line.known);
  EXPECT_FALSE(outcome->lines[1].line.known);
  EXPECT_EQ(kinds(outcome->issues), std::vector<Kind>{Kind::ProfileMissing});
  EXPECT_EQ(outcome->total, std::nullopt);
  // ProfileMissing is an issue but not a halting one, hence review and not a refusal.
  EXPECT_EQ(outcome->verdict, Verdict::review);

  // The simulation's profile wins over the stored one.
  profiles_->set(kAnaesthetist);
  // The two profiles price HMFC004 differently, at 26000 cents for the surgeon and 11000 for the
  // anaesthetist, so the total shows which one was used.
  auto given = simulation_of({"HMFC004"});
  given.profile = kSurgeon;
  outcome = service().simulate(given);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->total, 26000);
  EXPECT_EQ(outcome->verdict, Verdict::billable);
  given.profile.reset();
  EXPECT_EQ(run(given).total, 11000);

  // A complement without its main act halts billing.
  EXPECT_EQ(run(simulation_of({"YYYY188"})).verdict, Verdict::not_billable);
  // With a profile stored and no acts no issue arises, so the list is billable at a total of 0.
  const auto empty = run(simulation_of({}));
  EXPECT_EQ(empty.total, 0);
  EXPECT_EQ(empty.verdict, Verdict::billable);
  EXPECT_TRUE(empty.companions.empty());

  // Sides by code text.
  auto twins = simulation_of({"NFKA007", "NEKA012", "NFKA007"});
  // The hip between the two knees has no twin and stays without a side; the knees are paired
  // although they are not neighbours.
  twins.bilateral = true;
  std::vector<std::optional<LimbSide>> sides;
  for (const auto& line : run(twins).lines) sides.push_back(line.side);
  EXPECT_EQ(sides, (std::vector<std::optional<LimbSide>>{L, std::nullopt, R}));
  auto one_sided = simulation_of({"NFKA007"});
  // The side given here is dropped at first and kept once bilateral is set below, with the act
  // itself unchanged.
  one_sided.acts[0].side = R;
  EXPECT_EQ(run(one_sided).lines[0].side, std::nullopt);
  one_sided.bilateral = true;
  EXPECT_EQ(run(one_sided).lines[0].side, R);
}

TEST_F(BillingServiceTest, CompanionsLeaveOutComplementsAndDismissedCodes) {
  profiles_->set(kSurgeon);
  auto content = content_on(day(2025, 6, 2));
  content.billing.acts = {billed(item("AAJA006"))};
  const auto q = service().quote(content);
  ASSERT_TRUE(q.has_value());
  // The table offers YYYY188 and PAFA010; YYYY188 is already a suggested complement.
  std::vector<std::string> codes;
  for (const auto& c : service().companions(content, *q)) codes.push_back(c.code);
  EXPECT_EQ(codes, std::vector<std::string>{"PAFA010"});
  // Only the content changes and q is reused: dismissals are read from the content, while the
  // suggested complements come from the quote.
  content.billing.dismissed_suggestions = {"PAFA010"};
  EXPECT_TRUE(service().companions(content, *q).empty());


  // A simulation filters the complements of its lines the same way.
  auto simulation = simulation_of({"AAJA006"});
  // A simulation has no dismissed codes, so only the suggested YYYY188 is filtered out and PAFA010
  // stays.
  simulation.profile = kSurgeon;
  codes.clear();
  for (const auto& c : run(simulation).companions) codes.push_back(c.code);
  EXPECT_EQ(codes, std::vector<std::string>{"PAFA010"});
}

TEST_F(BillingServiceTest, ProfileAndClinicFeeStates) {
  auto state = service().profile();
  ASSERT_TRUE(state.has_value());
  // Having nothing stored yet is a success, with both the profile and the grid empty.
  EXPECT_EQ(*state, ProfileState{});

  const auto saved = service().save_profile(kSurgeon);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->profile, kSurgeon);
  ASSERT_TRUE(saved->grid.has_value());
  EXPECT_EQ(saved->grid->code.value, 1);

  profiles_->fail_writes = true;
  // A failing save must stop before the read back. The counter is compared with its value at this
  // point because the earlier calls have already read.
  const int reads = profiles_->reads;
  const auto failed = service().save_profile(kAnaesthetist);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ProcedureLogError::Kind::Repository);
  EXPECT_EQ(failed.error().message(), "the disk is gone");
  EXPECT_EQ(profiles_->reads, reads);
  EXPECT_FALSE(service().save_redevance({}).has_value());
  EXPECT_EQ(profiles_->reads, reads);
  profiles_->fail_writes = false;

  // The schedule starts at 800 basis points, then goes to 1000 from 1 June and 1200 from 1 July
  // 2025. The expected 1000 is the middle step, so neither the starting rate nor the latest entry
  // is simply taken.
  const auto schedule = *domain::redevance::RedevanceSchedule::create(
      *domain::redevance::Redevance::from_basis_points(800),
      {{day(2025, 6, 1), *domain::redevance::Redevance::from_basis_points(1000)},
       {day(2025, 7, 1), *domain::redevance::Redevance::from_basis_points(1200)}});
  const auto fee = service().save_redevance(schedule);
  ASSERT_TRUE(fee.has_value());
  EXPECT_EQ(fee->schedule, schedule);
  EXPECT_EQ(fee->rate, 1000);

  // Three paths need the stored profile and must pass its failure on: the profile state, the quote
  // of an entry, and a simulation that brings no profile.
  profiles_->fail_reads = true;
  EXPECT_FALSE(service().profile().has_value());
  EXPECT_FALSE(service().quote(content_on(day(2025, 6, 2))).has_value());
  EXPECT_FALSE(service().simulate(simulation_of({"HMFC004"})).has_value());
  // Profile reads work again, so the failure below can only come from the catalog.
  profiles_->fail_reads = false;
  catalogs_->fail = true;
  EXPECT_FALSE(service().quote(content_on(day(2025, 6, 2))).has_value());
}

}  // namespace
}  // namespace procedure_log::application::billing
