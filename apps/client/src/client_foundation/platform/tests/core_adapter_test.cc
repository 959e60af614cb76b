/*
 * Checks how results from a fake core cross to the GUI thread: single answers through bind,
 * streams through StreamSubscription, and plain jobs through GuiDispatcher. The tests with a core
 * make a call, take the pending request from FakeCore, answer or fail it, then call deliver() and
 * look at what the callback recorded. The last two tests work on the dispatcher itself, its
 * ordering under load and its behaviour once deleted.
 */
#include "client_foundation/platform/core_adapter.h"

#include <gtest/gtest.h>

#include <QtCore/qcoreapplication.h>
#include <QtCore/qthread.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/calls.h"
#include "client_foundation/errors/error_messages.h"
#include "fake_core.h"
#include "l10n/generated/app_localizations.h"

namespace client {
namespace {

using api::Fn;
using testing::deliver;
using testing::FakeCore;

TEST(CoreAdapter, AnAnswerReachesItsCallerOnTheGuiThread) {
  FakeCore core;
  QObject owner;
  std::optional<api::CallResult<std::optional<api::ProcedureRecord>>> got;
  QThread* ran_on = nullptr;
  api::calls::get_procedure(core.client(), "p-1", bind(&owner, [&](auto result) {
                              got = std::move(result);
                              ran_on = QThread::currentThread();
                            }));
  auto call = core.take<Fn::get_procedure>();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args().id, "p-1");
  api::ProcedureRecord record;
  record.id = "p-1";
  record.input.patient_last_name = "Durand";
  // Answered from another thread, as the core's pool does: the reply is decoded there.
  std::thread([&] { call->answer(std::optional<api::ProcedureRecord>(record)); }).join();
  // The worker has been joined, so the answer is already given, yet the callback must still wait
  // for the GUI thread to process its queue.
  EXPECT_FALSE(got);
  deliver();
  // Three layers are checked in turn: the callback ran, the call succeeded, and a procedure was
  // found.
  ASSERT_TRUE(got && *got && **got);
  EXPECT_EQ((**got)->input.patient_last_name, "Durand");
  EXPECT_EQ(ran_on, qApp->thread());
}

TEST(CoreAdapter, AnswersGivenInReverseOrderReachTheirOwnCallers) {
  FakeCore core;
  QObject owner;
  std::vector<std::string> seen;
  // Each callback carries its own copy of the id, so a reply routed to the wrong caller would show
  // as a mismatched pair such as "a=of b".
  for (const char* id : {"a", "b", "c"})
    api::calls::get_procedure(core.client(), id, bind(&owner, [&seen, id = std::string(id)](auto result) {
                                seen.push_back(id + "=" + (result && *result ? (*result)->input.patient_last_name : "?"));
                              }));
  std::vector<FakeCore::Pending<Fn::get_procedure>> calls;
  // All requests are collected before any is answered, so that the loop below can answer them last
  // to first.
  while (core.waiting(Fn::get_procedure)) {
    calls.push_back(*core.take<Fn::get_procedure>());
  }
  ASSERT_EQ(calls.size(), 3u);
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    api::ProcedureRecord record;
    record.input.patient_last_name = "of " + it->args().id;
    it->answer(std::optional<api::ProcedureRecord>(record));
  }
  deliver();
  // Delivery follows the order of the answers, not of the calls: c, b, a.
  EXPECT_EQ(seen, (std::vector<std::string>{"c=of c", "b=of b", "a=of a"}));
}

TEST(CoreAdapter, FailuresArriveAsTheCoreSentThem) {
  FakeCore core;
  QObject owner;
  std::vector<api::CallResult<void>> got;
  const api::SecretText pin("123456");
  const api::SecretBytes secret(std::vector<std::uint8_t>(32, 7));
  // Two identical calls, so that one can end in a typed core error and the other in a fault.
  for (int i = 0; i < 2; ++i)
    api::calls::unlock(core.client(), pin, secret, bind(&owner, [&](api::CallResult<void> r) { got.push_back(r); }));
  core.take<Fn::unlock>()->fail(api::CoreErrorCode::wrongPin, 2);
  core.take<Fn::unlock>()->fault("the pool stopped");
  deliver();
  ASSERT_EQ(got.size(), 2u);
  ASSERT_FALSE(got[0]);
  // The 2 given to fail() must survive the crossing: it is the second field of the error here, and
  // the number in the wrong-PIN message below.
  EXPECT_EQ(got[0].error().core, (api::CoreError{api::CoreErrorCode::wrongPin, 2u, std::nullopt, std::nullopt}));
  EXPECT_EQ(errorMessage(got[0].error(), AppLocalizations::fr()), AppLocalizations::fr().vaultWrongPin(2));
  ASSERT_FALSE(got[1]);
  EXPECT_EQ(got[1].error().kind, api::CallError::Kind::fault);
  // The fault's own text is not shown to the user; the message is the generic one.
  EXPECT_EQ(errorMessage(got[1].error(), AppLocalizations::fr()), AppLocalizations::fr().errorGeneric());
}

TEST(CoreAdapter, AnAnswerAfterItsContextDiedNeverRuns) {
  FakeCore core;
  int ran = 0;
  auto owner = std::make_unique<QObject>();
  api::calls::blank_procedure(core.client(), bind(owner.get(), [&](auto) { ++ran; }));
  api::calls::blank_procedure(core.client(), bind(owner.get(), [&](auto) { ++ran; }));
  // One answer is already on its way to the GUI thread when the owner goes, one comes later.
  core.take<Fn::blank_procedure>()->answer(api::ProcedureInput{});
  owner.reset();
  core.take<Fn::blank_procedure>()->answer(api::ProcedureInput{});
  // Without this the count would stay at zero merely because the queue had not been processed.
  deliver();
  EXPECT_EQ(ran, 0);
}

TEST(CoreAdapter, StreamItemsKeepTheirOrderAndStopWhenTheSubscriptionGoes) {
  FakeCore core;
  std::vector<std::string> seen;
  std::optional<api::CallResult<void>> answer;
  // Held by pointer so that the test can end the subscription halfway through.
  auto subscription = std::make_unique<StreamSubscription>(
      core.client(), &api::calls::watch_remote_changes,
      [&](api::CallResult<std::string> item) {
        seen.push_back(item ? *item
                            : item.error().kind == api::CallError::Kind::end_of_stream ? "(end)" : "(broken)");
      },
      [&](api::CallResult<void> r) { answer = r; });
  auto call = core.take<Fn::watch_remote_changes>();
  ASSERT_TRUE(call);
  // Answers the opening call, which is what fills `answer`; the items pushed next go to the other
  // callback.
  call->answer();
  for (const char* name : {"procedure_log.entries", "system", "*", "procedure_log.profile"}) call->push(std::string(name));
  deliver();
  EXPECT_TRUE(answer && *answer);
  EXPECT_EQ(seen, (std::vector<std::string>{"procedure_log.entries", "system", "*", "procedure_log.profile"}));

  // An item on its way when the subscription goes is dropped, and the port is closed.
  call->push(std::string("late"));
  subscription.reset();
  call->push(std::string("later"));
  call->end();
  deliver();
  // Still the four items from before: neither "late", which was already queued, nor "later", nor
  // the end marker was added.
  EXPECT_EQ(seen.size(), 4u);
}

TEST(CoreAdapter, AStreamsEndAndAFailedOpeningReachTheSubscriber) {
  FakeCore core;
  std::vector<std::string> seen;
  std::optional<api::CallResult<void>> answer;
  StreamSubscription status(core.client(), &api::calls::watch_sync_status,
                            [&](api::CallResult<api::SyncStatus> item) {
                              seen.push_back(item ? std::to_string(item->linked_peers)
                                                  : item.error().kind == api::CallError::Kind::end_of_stream ? "end" : "?");
                            });
  auto call = core.take<Fn::watch_sync_status>();
  call->answer();
  api::SyncStatus one;
  one.linked_peers = 1;
  call->push(one);
  // The end comes through the item callback as a result holding an end_of_stream error, so it is
  // seen after the items pushed before it.
  call->end();
  deliver();
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "end"}));

  StreamSubscription beacon(core.client(), &api::calls::watch_sync_beacon, [&](auto) { seen.push_back("item"); },
                            [&](api::CallResult<void> r) { answer = r; });
  // Here the opening itself fails. The error goes to the answer callback alone, so `seen` must
  // stay at its two earlier entries.
  core.take<Fn::watch_sync_beacon>()->fail(api::CoreErrorCode::locked);
  deliver();
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error().core.code, api::CoreErrorCode::locked);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(CoreAdapter, JobsPostedWhileTheGuiThreadIsBusyArriveWholeAndInOrder) {
  // The GUI thread keeps taking events while the worker posts, so most jobs arrive with no
  // wake-up between post and run: the hand-off itself must carry what the worker wrote.
  GuiDispatcher::install();
  constexpr int kJobs = 2000;
  std::vector<int> seen;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kJobs; ++i) {
      // The payload lives on the heap and is owned by the job. Reading its last element on the GUI
      // thread shows that the worker's writes are visible there. The capture is move-only, so post
      // must accept a callable that cannot be copied.
      auto payload = std::make_unique<std::vector<int>>(8, i);
      GuiDispatcher::post([&seen, payload = std::move(payload)] { seen.push_back(payload->back()); });
    }
    // Set after the last post, when jobs may still be queued; this is why the loop below also
    // waits for the count to reach kJobs.
    done = true;
  });
  while (!done || static_cast<int>(seen.size()) < kJobs) QCoreApplication::processEvents();
  worker.join();
  ASSERT_EQ(static_cast<int>(seen.size()), kJobs);
  for (int i = 0; i < kJobs; ++i) ASSERT_EQ(seen[i], i);
}

TEST(CoreAdapter, AReplyPostedOnceTheDispatcherIsGoneIsDropped) {
  // The dispatcher goes with the QApplication; deleting it here runs the same path.
  GuiDispatcher::install();
  // The dispatcher is found as a child of the application object, by its object name; changing
  // either breaks this lookup.
  QObject* dispatcher = qApp->findChild<QObject*>(QStringLiteral("veldrin.guiDispatcher"));
  ASSERT_NE(dispatcher, nullptr);
  std::atomic<int> ran{0};
  // A probe for the captures: the queued job holds a copy, so once the local pointer is reset,
  // `alive` expires exactly when the job is destroyed.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> alive = token;
  ASSERT_TRUE(GuiDispatcher::post([&ran, token] { ++ran; }));
  token.reset();
  delete dispatcher;
  // Queued before: dropped with the dispatcher, its captures released.
  EXPECT_TRUE(alive.expired());
  // Starts as true, so the false expected below can only come from post itself.
  bool posted = true;
  // Posted from another thread, as a reply from the core would be. With no dispatcher, post must
  // report the refusal by returning false.
  std::thread([&] { posted = GuiDispatcher::post([&ran] { ++ran; }); }).join();
  EXPECT_FALSE(posted);
  deliver();
  EXPECT_EQ(ran.load(), 0);
  // Installing again after the deletion must give a working dispatcher, not one that remembers the
  // deleted object.
  GuiDispatcher::install();
  EXPECT_TRUE(GuiDispatcher::post([&ran] { ++ran; }));
  deliver();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace client
