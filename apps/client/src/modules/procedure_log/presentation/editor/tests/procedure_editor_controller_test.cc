// The editor's controller over the fake core, answered in the order each test chooses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace client::procedure_log {
namespace {

using namespace editor_testing;
using F = ProcedureField;

// An edit that is taken back counts as no edit: the name goes to "Durand" and back to empty, the
// value it started with, so the second flush finds as little to save as the first.
TEST_F(EditorFixture, WritesNothingUntouchedOrRestored) {
  auto c = open();
  std::vector<FlushOutcome> outcomes;
  // No answer is delivered before the check, so with nothing to save the callback must have run by
  // the time flush returns.
  c->flush([&](FlushOutcome o) { outcomes.push_back(o); });
  c->update(F::lastName, std::string("Durand"));
  c->update(F::lastName, std::string());
  c->flush([&](FlushOutcome o) { outcomes.push_back(o); });
  EXPECT_EQ(outcomes, (std::vector<FlushOutcome>{FlushOutcome::nothingPending, FlushOutcome::nothingPending}));
  EXPECT_EQ(core.count(Fn::save_procedure), 0u);
  EXPECT_EQ(c->saveState(), SaveState::idle);
  EXPECT_FALSE(c->isPersisted());
}

// Only one save is in flight at a time. The second flush finds the first still unanswered, so its
// edit goes out in a rerun once that answer is in; the recorded states show saving, saved, saving,
// saved and never two saves at once.
TEST_F(EditorFixture, AnEditDuringASaveIsSavedByTheRerun) {
  auto c = open();
  std::vector<FlushOutcome> outcomes;
  c->update(F::lastName, std::string("Durand"));
  c->flush([&](FlushOutcome o) { outcomes.push_back(o); });
  c->update(F::lastName, std::string("Dupont"));
  c->flush([&](FlushOutcome o) { outcomes.push_back(o); });

  // The request keeps the value it had when flush sent it, although "Dupont" was already typed
  // before this answer.
  EXPECT_EQ(answerSave().patient_last_name, "Durand");
  EXPECT_TRUE(outcomes.empty());  // both wait for the rerun
  EXPECT_TRUE(c->isPersisted());
  EXPECT_EQ(answerSave().patient_last_name, "Dupont");
  EXPECT_EQ(outcomes, (std::vector<FlushOutcome>{FlushOutcome::saved, FlushOutcome::saved}));
  EXPECT_EQ(states, (std::vector<SaveState>{SaveState::idle, SaveState::saving, SaveState::saved, SaveState::saving, SaveState::saved}));
  EXPECT_FALSE(c->hasPendingChanges());
  ASSERT_EQ(saved.size(), 2u);
}

TEST_F(EditorFixture, AFailedSaveStaysPendingAndTheNextFlushRetries) {
  auto c = open();
  c->update(F::birthDate, std::optional<api::CalendarDate>(api::CalendarDate{1850, 1, 1}));
  answerQuotes();
  std::optional<FlushOutcome> outcome;
  c->flush([&](FlushOutcome o) { outcome = o; });
  // The refusal leaves the rejected year 1850 in the input and the change pending, so nothing
  // typed is lost.
  core.take<Fn::save_procedure>()->fail(api::CoreErrorCode::invalidDate);
  deliver();
  EXPECT_EQ(outcome, FlushOutcome::failed);
  EXPECT_EQ(c->saveState(), SaveState::failed);
  ASSERT_TRUE(c->saveError());
  EXPECT_EQ(c->saveError()->core.code, api::CoreErrorCode::invalidDate);
  EXPECT_TRUE(c->hasPendingChanges());
  EXPECT_EQ(c->input().patient_birth_date->year, 1850);
  EXPECT_FALSE(c->isPersisted());

  // A corrected value needs no reset after a failure: the next flush sends it, and its success
  // clears the error.
  c->update(F::birthDate, std::optional<api::CalendarDate>(api::CalendarDate{1950, 1, 1}));
  c->flush([&](FlushOutcome o) { outcome = o; });
  EXPECT_EQ(answerSave().patient_birth_date->year, 1950);
  EXPECT_EQ(outcome, FlushOutcome::saved);
  EXPECT_FALSE(c->saveError());
}

// The cap is two of each act over the whole entry, acts already there included. S2 names A twice,
// so choosing it twice asks for four and gives two; with A billed once before, only one more is
// added.
TEST_F(EditorFixture, SurgeryTypesBringTheirLinkedActsAtMostTwice) {
  struct Case {
    const char* name;
    bool bilateral;
    std::vector<api::IdText> types;
    std::vector<std::string> before;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"A and B", false, {"S1"}, {}, {"A", "B"}},
      {"the type twice", true, {"S1", "S1"}, {}, {"A", "B", "A", "B"}},
      {"a list naming A twice", true, {"S2", "S2"}, {}, {"A", "A"}},
      {"A already billed once", false, {"S2"}, {"A"}, {"A", "A"}},
      {"archived and unknown acts skipped", false, {"S3"}, {}, {"B"}},
      {"an unknown type adds nothing", false, {"S9"}, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    api::ProcedureInput in;
    // The cases that choose a type twice are bilateral, since other entries do not keep a second
    // entry of a type, as the next test shows.
    if (k.bilateral) in.laterality = api::Laterality::bilateral;
    for (const auto& id : k.before) in.acts.push_back(act(id.c_str()));
    auto c = open(in);
    c->setSurgeryTypeIds(k.types);
    EXPECT_EQ(actIds(c->input()), k.expected);
    while (core.waiting(Fn::list_catalog)) core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
    // One fake core serves all the cases, so calls still waiting are answered before the next
    // controller opens and cannot be taken for its own.
    answerQuotes();
  }
}

TEST_F(EditorFixture, LeavingBilateralDropsSecondEntriesAndSidesButKeepsActs) {
  api::ProcedureInput in;
  in.laterality = api::Laterality::bilateral;
  auto c = open(in);
  c->setSurgeryTypeIds({"S1", "S1"});
  ASSERT_EQ(c->input().acts.size(), 4u);
  // S1 twice brought A, B, A, B. Leaving bilateral removes the second S1 but none of the four
  // acts, which the user would have to remove by hand.
  c->update(F::laterality, std::optional(api::Laterality::left));
  ASSERT_EQ(c->input().surgeries.size(), 1u);
  EXPECT_EQ(c->input().surgeries[0].side, std::nullopt);
  EXPECT_EQ(c->input().acts.size(), 4u);
}

// Principal acts come first, then the halves, then acts without an association or a matching line,
// each group in entry order: b (1), then a and e (0, 4), then c and d (2, 3).
TEST_F(EditorFixture, BillingOrderFollowsMatchingQuoteLines) {
  api::ProcedureInput in;
  in.acts = {act("a"), act("b"), act("c"), act("d"), act("e")};
  auto c = std::make_unique<ProcedureEditorController>("e1", in, true, nullptr, entries, billing, catalogs, profile);
  core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
  // A quote line belongs to the act at the same position, and counts only if it names that act.
  // The third line says "other" where the entry has c, so its principal code must not lift c to
  // the front.
  auto line = [](const char* id, std::optional<api::AssociationCode> code) {
    api::QuoteLine l;
    l.codification_id = id;
    l.association = code;
    return l;
  };
  api::ProcedureQuote q;
  q.lines = {line("a", api::AssociationCode::half), line("b", api::AssociationCode::principal),
             line("other", api::AssociationCode::principal), line("d", std::nullopt),
             line("e", api::AssociationCode::half)};
  core.take<Fn::quote_procedure>()->answer(q);
  deliver();
  std::vector<std::size_t> order;
  for (const auto& [position, a] : c->actsInBillingOrder()) order.push_back(position);
  EXPECT_EQ(order, (std::vector<std::size_t>{1, 0, 4, 2, 3}));
  EXPECT_EQ(c->lineAt(2), nullptr);  // the line names another act
  EXPECT_NE(c->lineAt(4), nullptr);
}

TEST_F(EditorFixture, RemoteChangesMergeFieldByField) {
  api::ProcedureInput in;
  in.patient_last_name = "Durand";
  in.notes = "avant";
  auto c = open(in, true);
  c->update(F::lastName, std::string("Dupont"));
  c->update(F::followUpNotes, std::string("local"));

  api::ProcedureRecord remote;
  remote.id = "e1";
  remote.input = in;
  remote.input.notes = "distant";
  remote.input.follow_up_notes = "distant";
  // Same content under another id, plus a first name that would show up in the input if the id
  // were not checked.
  api::ProcedureRecord other = remote;
  other.id = "e2";
  other.input.patient_first_name = "Ignoré";
  c->applyRemote(other);
  c->applyRemote(remote);
  EXPECT_EQ(c->input().patient_last_name, "Dupont");
  EXPECT_EQ(c->input().notes, "distant");
  EXPECT_EQ(c->input().follow_up_notes, "local");  // changed on both sides: this device wins
  EXPECT_EQ(c->input().patient_first_name, "");
  // The merge does not count as a save: the local name and follow-up notes still have to be sent.
  EXPECT_TRUE(c->hasPendingChanges());
}

TEST_F(EditorFixture, FiftyPaymentsAtMostAndUndoOfARemoval) {
  auto c = open();
  // The round with i = 50 is the refused one: addPayment applies the limit itself, even when the
  // caller ignores canAddPayment.
  for (int i = 0; i < 51; ++i) {
    EXPECT_EQ(c->canAddPayment(), i < 50);
    c->addPayment({"p" + std::to_string(i), {2026, 1, 1}, "", 100, std::nullopt});
  }
  EXPECT_EQ(c->input().payments.size(), 50u);
  c->removePayment("p3");
  c->restorePayment({"p3", {2025, 12, 31}, "", 100, std::nullopt});
  c->restorePayment({"p3", {2025, 12, 30}, "", 999, std::nullopt});  // present again: nothing
  EXPECT_EQ(c->input().payments.size(), 50u);
  // The amount is 100, not 999, so the second restore did not replace the first. The payment of 31
  // December 2025 sorts before all those of 1 January 2026, where p0 comes first.
  EXPECT_EQ(c->paymentsByDate().front().amount_cents, 100);
  EXPECT_EQ(c->paymentsByDate()[1].id, "p0");
}

TEST_F(EditorFixture, OnlyTheLatestQuoteApplies) {
  auto c = open();
  c->update(F::overFee, std::optional<std::int64_t>(100));
  c->update(F::overFee, std::optional<std::int64_t>(200));
  auto first = core.take<Fn::quote_procedure>();
  auto second = core.take<Fn::quote_procedure>();
  // The later request is answered first, so the older answer arrives last and would overwrite it
  // if arrival order decided.
  second->answer(quoteOf(2));
  first->answer(quoteOf(1));
  deliver();
  EXPECT_EQ(c->quote()->ccam_total, 2);
  // The total adds the over-fee to the quote: 2 + 200.
  EXPECT_EQ(c->totalCents(), 202);
}

TEST_F(EditorFixture, AnswersAfterDisposeAreDropped) {
  auto c = open();
  c->setSurgeryTypeIds({"S1"});
  int notified = 0;
  // Connected after the surgery type is set, so the count covers only what happens from dispose
  // on.
  QObject::connect(c.get(), &ProcedureEditorController::changed, [&] { ++notified; });
  c->dispose();
  core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{item("A", api::CatalogKind::codification)});
  answerQuotes();
  c->dismissSuggestion("XXXX001");
  c->applyRemote(api::ProcedureRecord{});
  EXPECT_EQ(notified, 0);
  EXPECT_TRUE(c->rankedActs().empty());
  // The quote held before dispose stays in place; the late answers do not replace it.
  EXPECT_EQ(c->quote()->ccam_total, 0);
  EXPECT_TRUE(c->input().dismissed_suggestions.empty());
}

}  // namespace
}  // namespace client::procedure_log
