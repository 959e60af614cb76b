// The billing simulation over the fake core, answered in the order each test chooses:
// the act list's limits, the quotes (only the newest applies, a failure keeps the lines),
// the lines matched to their acts, billing order and the lists derived from the quote,
// the simulation-only profile, and the surgery type and entry made from a simulation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/procedure_log/presentation/ccam/simulator/simulation_controller.h"
#include "modules/procedure_log/presentation/journal/procedure_draft_inbox.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "simulation_fixture.h"

namespace client::procedure_log {
namespace {

using namespace simulation_testing;

// Reduces the acts to their codes, so that one comparison checks order, copies and length
// together.
std::vector<std::string> codesOf(const std::vector<api::SimulatedActInput>& acts) {
  std::vector<std::string> codes;
  for (const auto& a : acts) codes.push_back(a.code);
  return codes;
}

// Each case fills a fresh simulation with `before`, tries one more add, then checks the return
// value, the resulting list and whether a quote was asked.
TEST_F(SimulationFixture, AddTrimsAndUpperCasesAndRefusesAThirdCopyOrA31stAct) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    QString code;
    bool added;
    std::vector<std::string> after;
  };
  std::vector<std::string> thirty;
  // Gives ACTE100 to ACTE129: thirty different codes, so the limit of two copies cannot be what
  // refuses the next act.
  for (int i = 0; i < 30; ++i) thirty.push_back("ACTE" + std::to_string(100 + i));
  std::vector<std::string> thirtyOne = thirty;
  thirtyOne.push_back("NDCA002");
  for (const Case& c : std::vector<Case>{
           {"trimmed and upper-cased", {}, u"  ndca002 "_qs, true, {"NDCA002"}},
           {"a second copy", {"NDCA002"}, u"ndca002"_qs, true, {"NDCA002", "NDCA002"}},
           {"a third copy", {"NDCA002", "NDCA002"}, u"NDCA002"_qs, false, {"NDCA002", "NDCA002"}},
           {"spaces only", {"NDCA002"}, u"   "_qs, false, {"NDCA002"}},
           {"a 31st act", thirty, u"NDCA002"_qs, false, thirty},
       }) {
    SCOPED_TRACE(c.name);
    auto s = make();
    for (const auto& code : c.before) ASSERT_TRUE(s->add(QString::fromStdString(code)));
    // Clears the quotes asked while filling the list. A call still waiting after the tested add
    // can then only come from that add.
    answerQuotes();
    EXPECT_EQ(s->add(c.code, u"Libellé"_qs), c.added);
    EXPECT_EQ(codesOf(s->acts()), c.after);
    EXPECT_EQ(core.waiting(Fn::simulate_billing), c.added) << "a refusal asks for no quote";
    EXPECT_EQ(s->isFull(), c.after.size() == 30);
    // The core is shared by all the cases, so an accepted add must not leave its quote to the next
    // one.
    answerQuotes();
  }
}

// Follows one list through each way of shrinking it, then brings it back.
TEST_F(SimulationFixture, RemovingClearingAndRestoringKeepTheOrder) {
  auto s = make();
  for (const char* code : {"A", "B", "A", "C"}) s->add(QString::fromLatin1(code));
  s->dismissSuggestion(u"Z"_qs);
  // removeAt works by position: from A, B, A, C it drops only B. The remove by code that follows
  // takes both copies of A.
  s->removeAt(1);
  EXPECT_EQ(codesOf(s->acts()), (std::vector<std::string>{"A", "A", "C"}));
  s->remove(u"A"_qs);
  EXPECT_EQ(codesOf(s->acts()), (std::vector<std::string>{"C"}));
  s->add(u"D"_qs);
  // clear hands back the acts it removed, which is what restore needs to undo it. It also forgets
  // the dismissed suggestions.
  const auto removed = s->clear();
  EXPECT_TRUE(s->isEmpty());
  EXPECT_TRUE(s->dismissedSuggestions().empty());
  s->restore(removed);
  EXPECT_EQ(codesOf(s->acts()), (std::vector<std::string>{"C", "D"}));
  EXPECT_TRUE(s->dismissedSuggestions().empty()) << "restore brings back the acts only";

  // restore keeps to the same limit as add: of X0 to X34 the first thirty stay, so the last is
  // X29.
  std::vector<api::SimulatedActInput> many(35);
  for (std::size_t i = 0; i < many.size(); ++i) many[i].code = "X" + std::to_string(i);
  s->restore(many);
  ASSERT_EQ(s->acts().size(), 30u);
  EXPECT_EQ(s->acts().back().code, "X29");
}

// Three changes give three quotes in flight, answered newest first to show that arrival order does
// not decide which one applies.
TEST_F(SimulationFixture, SendsTheWholeSimulationAndAppliesOnlyTheNewestAnswer) {
  auto s = make();
  s->setBirthDate(api::CalendarDate{1980, 5, 2});
  s->setSex(api::Sex::female);
  s->setLaterality(api::Laterality::bilateral);
  // The birth date, sex and laterality set so far are only stored. They go out with the first
  // quote that has an act.
  EXPECT_FALSE(core.waiting(Fn::simulate_billing)) << "no call without acts";
  s->add(u"NDCA002"_qs);
  s->toggleModifier(0, "J");
  s->setSide(0, api::LimbSide::left);
  // Calls are taken in the order they were asked, for the add, the modifier and the side. Only the
  // third carries all the changes, so its input is the one checked.
  auto first = core.take<Fn::simulate_billing>();
  auto second = core.take<Fn::simulate_billing>();
  auto third = core.take<Fn::simulate_billing>();
  const api::SimulationInput& sent = third->args().input;
  EXPECT_EQ(sent.date, today);
  EXPECT_EQ(sent.profile, std::nullopt);
  EXPECT_EQ(sent.birth_date, (api::CalendarDate{1980, 5, 2}));
  EXPECT_EQ(sent.sex, api::Sex::female);
  EXPECT_TRUE(sent.bilateral);
  ASSERT_EQ(sent.acts.size(), 1u);
  EXPECT_EQ(sent.acts[0].modifiers, "J");
  EXPECT_EQ(sent.acts[0].side, api::LimbSide::left);

  // The newest answer comes first, then an older success and an older failure. Were either
  // applied, the total would become 1 or an error would appear.
  third->answer(quoteOf({line("NDCA002", 10000)}));
  first->answer(quoteOf({line("NDCA002", 1)}));
  second->fail(api::CoreErrorCode::storage);
  deliver();
  ASSERT_TRUE(s->quote());
  EXPECT_EQ(s->quote()->total, 10000);
  EXPECT_FALSE(s->error()) << "older answers and failures are dropped";
}

// Both cases start from an applied quote of 500 with a second one in flight, which the tested
// change makes obsolete.
TEST_F(SimulationFixture, EmptyingOrFailingKeepsWhatTheRulesSay) {
  struct Case {
    const char* name;
    std::function<void(SimulationController&)> change;
    bool failLast;
    bool quoted;
    bool failed;
  };
  for (const Case& c : std::vector<Case>{
           {"emptying ignores the answer in flight", [](SimulationController& s) { s.remove(u"A"_qs); }, false,
            false, false},
           {"a failure after a success keeps the lines", [](SimulationController& s) { s.add(u"B"_qs); }, true,
            true, true},
       }) {
    SCOPED_TRACE(c.name);
    auto s = make();
    s->add(u"A"_qs);
    core.take<Fn::simulate_billing>()->answer(quoteOf({line("A", 500)}));
    deliver();
    // Asks the second quote. It is held back so that its answer of 700 arrives after the change
    // below.
    s->setDate(api::CalendarDate{2026, 1, 2});
    auto inFlight = core.take<Fn::simulate_billing>();
    c.change(*s);
    // Obsolete in both cases: the first has no acts left, the second has asked a newer quote for A
    // and B.
    inFlight->answer(quoteOf({line("A", 700)}));
    deliver();
    if (c.failLast) {
      core.take<Fn::simulate_billing>()->fail(api::CoreErrorCode::invalidActCoding);
      deliver();
    }
    // Emptying the list asks for nothing, and in the other case the one new quote has already been
    // taken.
    EXPECT_FALSE(core.waiting(Fn::simulate_billing));
    EXPECT_EQ(s->quote().has_value(), c.quoted);
    if (c.quoted) {
      EXPECT_EQ(s->quote()->total, 500) << "the last applied lines stay";
    }
    EXPECT_EQ(s->error().has_value(), c.failed);
  }

  // The next success clears the error.
  auto s = make();
  s->add(u"A"_qs);
  core.take<Fn::simulate_billing>()->fail(api::CoreErrorCode::storage);
  deliver();
  ASSERT_TRUE(s->error());
  s->setSex(api::Sex::male);
  core.take<Fn::simulate_billing>()->answer(quoteOf({line("A", 500)}));
  deliver();
  EXPECT_FALSE(s->error());
}

// Lines and acts are matched by position and also by code. The last part of the test removes an
// act to make the two disagree.
TEST_F(SimulationFixture, LinesOnlyPriceTheActStandingAtTheirPosition) {
  auto s = make();
  for (const char* code : {"C", "B", "A"}) s->add(QString::fromLatin1(code));
  // Uses up the three quotes asked by the adds, so that the next take gets the one asked by setSex
  // below.
  answerQuotes();
  auto a = line("A", 100, api::AssociationCode::principal);
  a.label = "Acte A";
  // One suggestion for each outcome: S1 stays offered, B is hidden because it is already in the
  // simulation, and S2 is hidden once dismissed.
  a.suggestions = {{"S1", "Suggestion 1"}, {"B", "Déjà simulé"}, {"S2", "Masquée"}};
  a.issues = {issue(api::BillingIssueKind::noTariff)};
  auto b = line("B", 50, api::AssociationCode::half);
  auto c = line("C", 0);
  // The lines stand in the order of the acts, C, B, A, while billing order is the reverse.
  auto q = quoteOf({c, b, a});
  q.issues = {issue(api::BillingIssueKind::profileMissing), issue(api::BillingIssueKind::incompatibleActs, "A", "C"),
              issue(api::BillingIssueKind::incompatibleActs, "B", "Z"), issue(api::BillingIssueKind::duplicatePrincipal)};
  // The sex plays no part in the checks; changing it is a way to ask for a fresh quote.
  s->setSex(api::Sex::male);
  core.take<Fn::simulate_billing>()->answer(q);
  deliver();

  std::vector<std::size_t> order;
  for (const auto& [position, act] : s->actsInBillingOrder()) order.push_back(position);
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 1, 0})) << "code 1, code 2, then without code";
  EXPECT_EQ(s->labelOf(u"A"_qs), u"Acte A"_qs) << "learned from the line";

  s->dismissSuggestion(u"S2"_qs);
  std::vector<std::string> suggested;
  for (const auto& sg : s->suggestionsAt(2)) suggested.push_back(sg.code);
  EXPECT_EQ(suggested, (std::vector<std::string>{"S1"}));
  s->restoreSuggestion(u"S2"_qs);
  EXPECT_EQ(s->suggestionsAt(2).size(), 2u);
  EXPECT_FALSE(core.waiting(Fn::simulate_billing)) << "suggestions are the view's only";

  // C is found as the second act of its pair with A, and B as the first of its pair with Z, so
  // either place counts.
  EXPECT_EQ(s->issuesInvolving(u"C"_qs).size(), 1u);
  EXPECT_EQ(s->issuesInvolving(u"B"_qs).size(), 1u);
  EXPECT_EQ(s->allIssues().size(), 4u) << "three of the quote's and the line's, not the missing profile";
  // General issues name no act. The missing tariff names none either, but it belongs to A's line
  // and is left out.
  ASSERT_EQ(s->generalIssues().size(), 1u);
  EXPECT_EQ(s->generalIssues()[0].kind, api::BillingIssueKind::duplicatePrincipal);

  // A new list while the quote still describes the old one: no line lends its price.
  s->removeAt(0);
  // Without C the acts are B, A while the lines are still C, B, A. Position 0 sets B against C and
  // position 1 sets A against B, so neither matches.
  EXPECT_EQ(s->lineAt(0), nullptr);
  EXPECT_EQ(s->lineAt(1), nullptr);
  EXPECT_TRUE(s->suggestionsAt(1).empty());
}

// An override lasts only while it differs from the stored profile, whether it is saved or set to
// the same value.
TEST_F(SimulationFixture, AProfileOverrideEndsWhenItBecomesTheStoredProfile) {
  auto s = make();
  s->add(u"A"_qs);
  answerQuotes();
  const api::BillingProfile mine{api::Specialty::surgeryObstetrics, api::ConventionSector::two, api::PracticeOption::optam};
  const api::BillingProfile other{api::Specialty::anesthesia, api::ConventionSector::one, api::PracticeOption::none};
  s->overrideProfile(std::nullopt);
  EXPECT_FALSE(s->profileOverride()) << "no profile stored, none given";
  s->overrideProfile(other);
  EXPECT_EQ(s->profile(), other);
  answerQuotes();
  // One quote for the add and one for each of the two overrides, the empty one included.
  EXPECT_EQ(core.count(Fn::simulate_billing), 3u) << "each override re-quotes";

  // Starts with an error so that the check below proves the callback ran and reported none.
  std::optional<api::CallError> saveError = api::CallError::fault("not yet");
  s->saveProfileOverride(&context, [&](std::optional<api::CallError> e) { saveError = e; });
  auto update = core.take<Fn::update_billing_profile>();
  EXPECT_EQ(update->args().profile, other);
  update->answer(api::BillingProfileState{other, std::nullopt});
  deliver();
  EXPECT_FALSE(saveError);
  EXPECT_FALSE(s->profileOverride()) << "the stored profile is now the same";
  EXPECT_EQ(s->profile(), other);
  auto requote = core.take<Fn::simulate_billing>();
  // With the override gone, the input names no profile even though one is now stored.
  EXPECT_EQ(requote->args().input.profile, std::nullopt);

  s->overrideProfile(other);
  EXPECT_FALSE(s->profileOverride()) << "equal to the stored one";
  s->overrideProfile(mine);
  EXPECT_EQ(s->profileOverride(), mine);
}

// Creation runs in steps: each act becomes a catalogue item, the type is found or made, then its
// links are set if some are missing. Copies count: a type linked once to A still lacks the second
// A.
TEST_F(SimulationFixture, ASurgeryTypeKeepsItsLinksAndGainsOnlyWhatItLacks) {
  struct Case {
    const char* name;
    std::vector<std::string> linked;  // the existing type's acts
    std::optional<std::vector<std::string>> sent;  // none: nothing to add
  };
  // In the first case the existing idA covers one copy of A, so idA and idB are added after it. In
  // the last, the links already hold two idA and one idB; idX is extra and stays, and no update is
  // sent.
  for (const Case& c : std::vector<Case>{
           {"A, A, B over an existing A", {"idA"}, std::vector<std::string>{"idA", "idA", "idB"}},
           {"a new type", {}, std::vector<std::string>{"idA", "idA", "idB"}},
           {"already linked to all", {"idB", "idA", "idX", "idA"}, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    auto s = make();
    for (const char* code : {"A", "A", "B"}) s->add(QString::fromLatin1(code));
    answerQuotes();
    std::optional<api::CatalogItem> made;
    s->createSurgeryType(u"Arthroscopie"_qs, &context, [&](api::CallResult<api::CatalogItem> r) {
      ASSERT_TRUE(r);
      made = *r;
    });
    // The acts are resolved one after another, each request following the previous answer, and the
    // second A has a request of its own.
    for (const char* code : {"A", "A", "B"}) {
      auto add = core.take<Fn::add_reference_act>();
      EXPECT_EQ(add->args().code, code);
      add->answer(item(std::string("id") + code, api::CatalogKind::codification));
      deliver();
    }
    auto ensure = core.take<Fn::ensure_catalog_item>();
    EXPECT_EQ(ensure->args().kind, api::CatalogKind::surgeryType);
    EXPECT_EQ(ensure->args().label, "Arthroscopie");
    ensure->answer(item("T1", api::CatalogKind::surgeryType, c.linked));
    deliver();
    if (c.sent) {
      auto set = core.take<Fn::set_catalog_item_acts>();
      EXPECT_EQ(set->args().act_ids, *c.sent);
      set->answer(item("T1", api::CatalogKind::surgeryType, *c.sent));
      deliver();
    }
    EXPECT_FALSE(core.waiting(Fn::set_catalog_item_acts));
    ASSERT_TRUE(made);
    // Without an update, the caller gets the type as ensure_catalog_item returned it.
    EXPECT_EQ(made->act_ids, c.sent.value_or(c.linked));
    EXPECT_EQ(s->acts().size(), 3u) << "the simulation stays";
  }
}

// The entry starts from the core's blank, then takes the simulation's date, birth date, laterality
// and acts. The inbox is filled only when all of that has succeeded.
TEST_F(SimulationFixture, PrepareProcedureFillsTheInboxOnceInBillingOrder) {
  auto s = make();
  s->setBirthDate(api::CalendarDate{1980, 5, 2});
  s->setLaterality(api::Laterality::bilateral);
  for (const char* code : {"B", "A", "C"}) s->add(QString::fromLatin1(code));
  // Positions here are those of the simulation: 1 is A and 2 is C. In the draft A comes first, so
  // its activity 4 is checked at index 0.
  s->setActivity(1, 4);
  s->setSide(2, api::LimbSide::left);
  auto b = line("B", 50, api::AssociationCode::half);
  b.side = api::LimbSide::right;
  // The association codes put A, the principal, before B at half, then C, which has none.
  auto a = line("A", 100, api::AssociationCode::principal);
  auto c = line("C", 0);
  c.side = api::LimbSide::right;
  answerQuotes(quoteOf({b, a, c}));

  int ended = 0;
  // A success adds 1 and a failure 100, so the sums 1 and then 101 prove that each call ended
  // exactly once.
  s->prepareProcedure(&context, [&](std::optional<api::CallError> e) { ended += e ? 100 : 1; });
  api::ProcedureInput blank;
  // Differs from `today` to show that the date is replaced, while the notes, which the simulation
  // does not have, must survive.
  blank.surgery_date = {2000, 1, 1};
  blank.notes = "kept";
  core.take<Fn::blank_procedure>()->answer(blank);
  deliver();
  for (const char* code : {"A", "B", "C"}) {
    EXPECT_FALSE(inbox.holds()) << "not before every act is an item";
    auto add = core.take<Fn::add_reference_act>();
    EXPECT_EQ(add->args().code, code);
    add->answer(item(std::string("id") + code, api::CatalogKind::codification));
    deliver();
  }
  EXPECT_EQ(ended, 1);
  auto draft = inbox.take();
  ASSERT_TRUE(draft);
  // Taking the draft empties the inbox, so the same entry cannot be opened twice.
  EXPECT_FALSE(inbox.holds());
  EXPECT_EQ(draft->surgery_date, today);
  EXPECT_EQ(draft->patient_birth_date, (api::CalendarDate{1980, 5, 2}));
  EXPECT_EQ(draft->laterality, api::Laterality::bilateral);
  EXPECT_EQ(draft->notes, "kept");
  ASSERT_EQ(draft->acts.size(), 3u);
  EXPECT_EQ(draft->acts[0].codification_id.str(), "idA");
  EXPECT_EQ(draft->acts[0].activity, 4);
  EXPECT_EQ(draft->acts[0].side, std::nullopt) << "its line reports no side";
  EXPECT_EQ(draft->acts[1].side, api::LimbSide::right) << "the side reported on its line";
  EXPECT_EQ(draft->acts[2].side, api::LimbSide::left) << "its own side first";

  // A failure reaches the caller and leaves the inbox untouched.
  s->prepareProcedure(&context, [&](std::optional<api::CallError> e) { ended += e ? 100 : 1; });
  core.take<Fn::blank_procedure>()->answer(blank);
  deliver();
  // The first act fails, so the requests for the other two must not follow.
  core.take<Fn::add_reference_act>()->fail(api::CoreErrorCode::notFound);
  deliver();
  EXPECT_EQ(ended, 101);
  EXPECT_FALSE(inbox.holds());
  EXPECT_FALSE(core.waiting(Fn::add_reference_act)) << "stops at the first failure";
}

// Answers that arrive after dispose, from the quote or from the profile store, must change nothing
// and notify no one.
TEST_F(SimulationFixture, DisposedItIgnoresAnswersAndTheStore) {
  auto s = make();
  // Leaves a quote in flight, which is answered only after dispose.
  s->add(u"A"_qs);
  int notified = 0;
  QObject::connect(s.get(), &SimulationController::changed, [&] { ++notified; });
  s->dispose();
  core.take<Fn::simulate_billing>()->answer(quoteOf({line("A", 100)}));
  // Makes the store load again, so that it changes while the disposed controller still exists.
  profile.refresh();
  core.take<Fn::billing_profile>()->answer(api::BillingProfileState{});
  core.take<Fn::billing_redevance>()->answer(api::RedevanceState{});
  deliver();
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(s->quote());
  EXPECT_FALSE(core.waiting(Fn::simulate_billing));
}

}  // namespace
}  // namespace client::procedure_log
