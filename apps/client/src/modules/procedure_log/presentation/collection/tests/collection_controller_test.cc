// The collection controller over the fake core, answered in the order each test chooses:
// stale answers dropped without a trace, Enter before the search ran, the draft an entry
// opens with, a remote change that takes the open entry away, and recording and undoing.
#include <gtest/gtest.h>

#include <QtCore/qdatetime.h>

#include <functional>
#include <string>
#include <vector>

#include "modules/procedure_log/presentation/collection/tests/collection_fixture.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using collection_testing::listing;
using collection_testing::row;
using Rig = collection_testing::CollectionRig;

// ---------------------------------------------------------------- stale answers

struct StaleCase {
  // Becomes the test's name through the generator at the end of the suite, so it must be unique
  // and made of letters and digits; gtest rejects spaces and punctuation here.
  const char* name;
  // Receives the fixture itself, so a case queues, answers and checks through the rig's public
  // members.
  std::function<void(Rig&)> run;
};

// Rig already derives from testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
struct StaleAnswers : Rig, ::testing::WithParamInterface<StaleCase> {};

// The expectations sit in the case's own function, run after SetUp has built the controller and
// before TearDown disposes it.
TEST_P(StaleAnswers, ChangeNothing) { GetParam().run(*this); }

// Each case leaves at least one call waiting, makes it out of date, then answers it. The answer
// helpers take the oldest waiting call, so the stale answer comes first and the current one, if
// there is one, second.
INSTANTIATE_TEST_SUITE_P(
    Collection, StaleAnswers,
    ::testing::Values(StaleCase{"FirstListingAfterANewerLoad",
                                [](Rig& rig) {
                                  // The load begun when the controller was built is still waiting,
                                  // so this reload puts a second listing call behind it.
                                  rig.controller->reload();
                                  int notified = 0;
                                  // Connected after the reload, so the count covers the stale
                                  // answer alone and not the notifications of the reload itself.
                                  QObject::connect(&*rig.controller, &Listenable::changed, [&] { ++notified; });
                                  // Goes to the older of the two calls, the one the reload
                                  // replaced.
                                  rig.answerList(listing({row("old")}));
                                  // The spinner stays: no listing, no error, still loading, nothing said.
                                  EXPECT_TRUE(rig.controller->loading());
                                  EXPECT_FALSE(rig.controller->listing());
                                  EXPECT_FALSE(rig.controller->error());
                                  EXPECT_EQ(notified, 0);
                                  // The newer call is still waiting and must be accepted: dropping
                                  // the stale answer may not end the current load.
                                  rig.answerList(listing({row("new")}));
                                  EXPECT_FALSE(rig.controller->loading());
                                  EXPECT_EQ(rig.controller->listing()->rows.at(0).procedure_id, "new");
                                }},
                      StaleCase{"FailureAfterANewerLoad",
                                [](Rig& rig) {
                                  // Settles the first load, so the two calls that follow come from
                                  // the two reloads.
                                  rig.answerList(listing({row("a")}));
                                  rig.controller->reload();
                                  rig.controller->reload();
                                  // No value means failure, here of the first reload. An error
                                  // shown now would describe a load that has been replaced.
                                  rig.answerList(std::nullopt);
                                  EXPECT_FALSE(rig.controller->error());
                                  rig.answerList(listing({row("b")}));
                                  EXPECT_EQ(rig.controller->listing()->rows.at(0).procedure_id, "b");
                                }},
                      StaleCase{"ListingAfterDisposal",
                                [](Rig& rig) {
                                  // Disposed while the first load waits. The late answer must
                                  // leave the state frozen, which is why loading is still true at
                                  // the end. TearDown disposes once more, so dispose has to bear a
                                  // second call.
                                  rig.controller->dispose();
                                  rig.answerList(listing({row("a")}));
                                  EXPECT_FALSE(rig.controller->listing());
                                  EXPECT_TRUE(rig.controller->loading());
                                }},
                      StaleCase{"ActsAfterThePanelClosed",
                                [](Rig& rig) {
                                  rig.answerList(listing({row("a")}));
                                  rig.controller->open("a");
                                  // Opening asked for the acts and closing does not take that call
                                  // back, so its answer arrives with no entry open.
                                  rig.controller->cancel();
                                  rig.answerActs(std::vector<api::PricedAct>{{}});
                                  EXPECT_FALSE(rig.controller->acts());
                                }},
                      StaleCase{"ActsOfTheEntryOpenBefore",
                                [](Rig& rig) {
                                  rig.answerList(listing({row("a"), row("b")}));
                                  rig.controller->open("a");
                                  // Two calls for acts now wait, that of "a" before that of "b".
                                  // An answer has to be matched to the entry it was asked for, not
                                  // merely to some entry being open.
                                  rig.controller->open("b");
                                  api::PricedAct act;
                                  act.code = "AAA";
                                  // Answers the call made for "a". Acts showing up here would put
                                  // the code AAA under entry "b".
                                  rig.answerActs(std::vector<api::PricedAct>{act});
                                  EXPECT_FALSE(rig.controller->acts());
                                  // Fails the call made for "b", the open entry, so this error
                                  // does count and is reported.
                                  rig.answerActs(std::nullopt);
                                  EXPECT_FALSE(rig.controller->acts());
                                  EXPECT_TRUE(rig.controller->actsError());
                                }}),
    [](const ::testing::TestParamInfo<StaleCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- searching and opening

using CollectionControllerTest = Rig;

// Follows an Enter pressed between typing and the search: the open is held until the fresh listing
// arrives, then applies to its first row and not to the row highlighted when the key was pressed.
TEST_F(CollectionControllerTest, EnterBeforeTheSearchRanOpensTheFreshBestMatchWithTheTypedAmount) {
  // The amount typed later is owed by the second row, so opening the row highlighted at first
  // would be noticed.
  answerList(listing({row("newest"), row("martin", 123'450)}));
  EXPECT_EQ(controller->highlightedId(), "newest");
  // Typing only marks a search as pending; no listing call is made yet. The text uses a space for
  // thousands and a comma for decimals: 1 234,50 is 123'450 cents.
  controller->setText(QStringLiteral("1 234,50"));
  EXPECT_TRUE(controller->searchPending());
  controller->openHighlighted();
  EXPECT_FALSE(controller->searchPending()) << "the pending search runs at once";
  auto matched = row("martin", 123'450);
  // The fake core does no matching, so the test writes the match into the row by hand. Its kind is
  // what the draft must take over.
  matched.exact_match = api::PaymentSuggestion{api::PaymentKind::overFee, 123'450};
  // answerList returns the search text of the call it answered, which shows that the typed text
  // was sent as it stands.
  EXPECT_EQ(answerList(listing({matched, row("newest")}, 123'450)), "1 234,50");
  // The best match comes first and takes the highlight, though the row highlighted
  // before is still listed.
  EXPECT_EQ(controller->openId(), "martin");
  // Stops here when there is no draft, because the lines below dereference it.
  ASSERT_TRUE(controller->draft());
  EXPECT_EQ(controller->draft()->amountCents, 123'450);
  EXPECT_EQ(controller->draft()->kind, api::PaymentKind::overFee);
  EXPECT_EQ(controller->draft()->date, QDate(2025, 4, 2)) << "the listing's day";
  // The acts are asked for the entry that was opened, not for "newest", which had the highlight
  // when Enter was pressed.
  EXPECT_EQ(core.take<Fn::list_priced_acts>()->args().procedure_id, "martin");
}

TEST_F(CollectionControllerTest, TheHighlightStopsAtBothEndsAndFollowsTheSameSearch) {
  answerList(listing({row("a"), row("b")}));
  // The highlight starts on the first row, so a step up has nowhere to go and must not wrap round
  // to "b".
  controller->moveHighlight(-1);
  EXPECT_EQ(controller->highlightedId(), "a");
  controller->moveHighlight(1);
  controller->moveHighlight(1);
  EXPECT_EQ(controller->highlightedId(), "b") << "Arrow Down on the last row stays";
  // The same search again (a remote change): the highlight stays where it is.
  controller->reload();
  // A row added in front moves "b" from index 1 to index 2. The highlight follows the id; kept by
  // index it would now be on "a".
  answerList(listing({row("c"), row("a"), row("b")}));
  EXPECT_EQ(controller->highlightedId(), "b");
  controller->reload();
  answerList(listing({row("c")}));
  EXPECT_EQ(controller->highlightedId(), "c") << "gone: the first row";
  controller->reload();
  // With no rows there is no highlight at all, rather than an id left over from the listing
  // before.
  answerList(listing({}));
  EXPECT_FALSE(controller->highlightedId());
}

struct OpenCase {
  const char* name;
  api::CollectionRow row;
  // Sent as the listing's searched amount, standing for what the user typed in the search field.
  std::optional<std::int64_t> typed;
  // False when the entry opens without a draft; amount and kind are then not checked.
  bool drafted;
  // Empty means that a draft exists but its amount is left for the user to fill in.
  std::optional<std::int64_t> amount;
  std::optional<api::PaymentKind> kind;
};

// Takes the row by value and returns the changed copy, so a case can adjust one field inside the
// table's initialiser.
api::CollectionRow with(api::CollectionRow r, const std::function<void(api::CollectionRow&)>& change) {
  change(r);
  return r;
}

TEST_F(CollectionControllerTest, AnOpenedEntryPreparesItsDraft) {
  // The amount comes from the search when there is one, otherwise from a positive balance. With
  // 4'500 due and 1'000 typed the draft holds 1'000; with a balance of -200, or none, it stays
  // empty. The kind is set only by an exact match. An entry with 50 payments opens but gets no
  // draft.
  const std::vector<OpenCase> cases{
      {"balance", row("a", 4'500), std::nullopt, true, 4'500, std::nullopt},
      {"typed amount over the balance", row("a", 4'500), 1'000, true, 1'000, std::nullopt},
      {"exact match of a kind",
       with(row("a"),
            [](auto& r) {
              r.exact_match = api::PaymentSuggestion{api::PaymentKind::ccam, 7'000};
            }),
       7'000, true, 7'000, api::PaymentKind::ccam},
      {"no amount due", with(row("a"), [](auto& r) { r.payment_summary.balance_cents.reset(); }),
       std::nullopt, true, std::nullopt, std::nullopt},
      {"overpaid", with(row("a"), [](auto& r) { r.payment_summary.balance_cents = -200; }), std::nullopt,
       true, std::nullopt, std::nullopt},
      {"50 payments", with(row("a"), [](auto& r) { r.payment_count = 50; }), std::nullopt, false,
       std::nullopt, std::nullopt},
  };
  // Settles the load begun in SetUp, so that in the loop the listing answered is the one its own
  // reload asked for.
  answerList(listing({}));
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    controller->reload();
    answerList(listing({c.row}, c.typed));
    // Read before opening, as the check is that the revision grows and not that it has a given
    // value. It must grow even when the prepared amount is empty.
    const int revision = controller->amountRevision();
    controller->open("a");
    EXPECT_EQ(controller->openId(), "a");
    EXPECT_GT(controller->amountRevision(), revision);
    // Compares presence first and stops on a mismatch, since the checks below dereference the
    // draft.
    ASSERT_EQ(controller->draft().has_value(), c.drafted);
    if (c.drafted) {
      EXPECT_EQ(controller->draft()->amountCents, c.amount);
      EXPECT_EQ(controller->draft()->kind, c.kind);
      EXPECT_TRUE(controller->draft()->reference.isEmpty());
    }
    // Takes this entry's acts call off the queue and closes the panel, so the next case starts
    // with nothing open and no older call waiting.
    answerActs(std::vector<api::PricedAct>{});
    controller->cancel();
  }
  // The last listing holds only "a", so an id it lacks opens nothing.
  controller->open("missing");
  EXPECT_FALSE(controller->openId());
}

TEST_F(CollectionControllerTest, ARemoteChangeThatTakesTheOpenEntryAwayClosesIt) {
  answerList(listing({row("a"), row("b")}));
  controller->open("a");
  // Replaces the prepared 10'000 with 2'000, so there is a draft in progress to lose when the
  // entry goes.
  controller->pick({api::PaymentKind::overFee, 2'000});
  EXPECT_EQ(controller->draft()->amountCents, 2'000);
  // Pushes a change through the watch that SetUp answered; deliver then lets it reach the
  // controller.
  remote->push(std::string("procedure_log.entries"));
  deliver();
  // The listing and the open entry's acts are asked again.
  EXPECT_EQ(core.count(Fn::list_priced_acts), 2u);
  // The new listing lacks "a", so the panel and its draft go together and the highlight falls to
  // the first row left.
  answerList(listing({row("b")}));
  EXPECT_FALSE(controller->openId());
  EXPECT_FALSE(controller->draft());
  EXPECT_EQ(controller->highlightedId(), "b");
  // Two acts calls are waiting, one from the opening and one from the remote change, and neither
  // may bring acts back.
  answerActs(std::vector<api::PricedAct>{{}});
  answerActs(std::vector<api::PricedAct>{{}});
  EXPECT_FALSE(controller->acts()) << "both answers came after the panel closed";
}

// ---------------------------------------------------------------- recording and undoing

TEST_F(CollectionControllerTest, AFailedRecordKeepsTheDraftAndASuccessClosesAndClearsTheSearch) {
  answerList(listing({row("a", 4'500, "Martin")}));
  // Puts text in the search, so that finding it empty after the record shows it was cleared.
  controller->setText(QStringLiteral("martin"));
  controller->reload();
  answerList(listing({row("a", 4'500, "Martin")}));
  controller->open("a");
  answerActs(std::vector<api::PricedAct>{});
  // The spaces around the reference are deliberate: the draft keeps them, while the payment sent
  // further down carries the trimmed text.
  controller->edit([](const PaymentDraft& d) { return d.withReference(QStringLiteral(" chèque 12 ")); });
  // A copy, to compare with the controller's draft after the failure.
  const PaymentDraft drafted = *controller->draft();

  std::vector<api::CallResult<std::optional<RecordedPayment>>> outcomes;
  const auto keep = [&](api::CallResult<std::optional<RecordedPayment>> r) {
    outcomes.push_back(std::move(r));
  };
  controller->submit(keep);
  EXPECT_TRUE(controller->submitting());
  controller->submit(keep);
  ASSERT_EQ(outcomes.size(), 1u) << "a second submit while the first runs records nothing";
  // The refused submit is answered at once with a success that holds no payment, which tells it
  // apart from a failure, where the result itself is an error.
  EXPECT_TRUE(outcomes[0] && !*outcomes[0]);
  // Fails the first submit. Its outcome comes second in the list because the refused one was
  // answered before it.
  answerRecord(false);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_FALSE(outcomes[1]);
  EXPECT_FALSE(controller->submitting());
  EXPECT_EQ(controller->openId(), "a");
  EXPECT_EQ(controller->draft(), drafted);
  EXPECT_TRUE(controller->recorded().empty());

  controller->submit(keep);
  // Taken by hand instead of through answerRecord, in order to read the arguments before
  // answering.
  auto call = core.take<Fn::record_payment>();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args().procedure_id, "a");
  // The id the fixture's fake gives to each request for a new payment id.
  EXPECT_EQ(call->args().payment.id.str(), "pay-1");
  EXPECT_EQ(call->args().payment.reference, "chèque 12");
  EXPECT_EQ(call->args().payment.amount_cents, 4'500);
  call->answer(api::PaymentSummary{});
  deliver();
  EXPECT_FALSE(controller->openId());
  EXPECT_TRUE(controller->text().isEmpty());
  EXPECT_EQ(outcomes.size(), 2u) << "answered once the listing reloaded";
  // The empty search shows that the text was cleared before the reload was asked for. answerList
  // also returns an empty string when no call waits; the outcome arriving on the next line rules
  // that out.
  EXPECT_EQ(answerList(listing({})), "");
  ASSERT_EQ(outcomes.size(), 3u);
  ASSERT_TRUE(outcomes[2] && *outcomes[2]);
  // The ids of entry and payment, the last and first names from the row, and the amount in cents.
  const RecordedPayment recorded{"a", "pay-1", "Martin", "Anne", 4'500};
  EXPECT_EQ(**outcomes[2], recorded);
  EXPECT_FALSE(controller->submitting());
  EXPECT_EQ(controller->recorded(), std::vector<RecordedPayment>{recorded});
  EXPECT_EQ(controller->recordedCents(), 4'500);

  std::vector<std::optional<api::CallError>> undone;
  // Undoing sends the payment's own id to the core. The entry leaves the recorded list on the
  // core's answer, not on the request.
  controller->undo(recorded, [&](std::optional<api::CallError> e) { undone.push_back(std::move(e)); });
  EXPECT_EQ(core.take<Fn::remove_payment>()->args().payment_id, "pay-1");
  // The fake answered nothing yet: the payment is still listed as recorded.
  EXPECT_EQ(controller->recorded().size(), 1u);
}

TEST_F(CollectionControllerTest, UndoTakesThePaymentOffTheVisitsListAndReloads) {
  answerList(listing({row("a")}));
  controller->open("a");
  answerActs(std::vector<api::PricedAct>{});
  // The outcome is of no interest here; what matters is that a payment gets into the recorded
  // list.
  controller->submit([](auto) {});
  answerRecord(true);
  // Answers the reload that follows a successful record, so the next listing call belongs to the
  // undo.
  answerList(listing({}));
  ASSERT_EQ(controller->recorded().size(), 1u);
  std::vector<std::optional<api::CallError>> undone;
  controller->undo(controller->recorded()[0], [&](std::optional<api::CallError> e) { undone.push_back(e); });
  // The payment leaves the list as soon as the core confirms, while the callback waits for the
  // reloaded listing, so a caller told of success already sees the entry awaiting payment again.
  answerRemove();
  EXPECT_TRUE(controller->recorded().empty());
  EXPECT_TRUE(undone.empty()) << "once the listing reloaded";
  answerList(listing({row("a")}));
  ASSERT_EQ(undone.size(), 1u);
  // An empty optional means that no error occurred.
  EXPECT_FALSE(undone[0]);
}

}  // namespace
}  // namespace client::procedure_log
