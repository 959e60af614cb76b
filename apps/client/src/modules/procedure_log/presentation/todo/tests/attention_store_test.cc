// The badge of "À traiter" over the fake core: none at 0 and on locking, the danger tone
// from one danger item, one refresh for a burst of changes, stale and failed answers
// dropped, and no refresh after a save that failed.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>

#include <chrono>

#include "app/session/app_session.h"
#include "client_foundation/platform/method_channels.h"
#include "client_foundation/security/vault_service.h"
#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "fake_core.h"
#include "modules/procedure_log/presentation/todo/attention_store.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;
using namespace std::chrono_literals;

api::AttentionCounts counts(std::uint32_t all, std::optional<api::ComplianceSeverity> worst) {
  api::AttentionCounts c;
  c.all = all;
  c.highest_severity = worst;
  return c;
}

struct BadgeRig : ::testing::Test {
  api::AccessStatus status = api::AccessStatus::unlocked;
  FakeCore core;
  // Before the session, which reads the state when it is made.
  const bool answersAccess = [this] {
    core.handle<Fn::access_state>([this](const auto&) -> api::CallResult<api::AccessState> {
      return api::AccessState{status, std::nullopt};
    });
    return true;
  }();
  CoreVaultRepository vaultRepository{core.client()};
  MemoryDeviceSecretStore secrets;
  MethodChannels channels;
  PlatformBiometricKeyStore biometrics{QStringLiteral("default"), channels};
  VaultService vault{vaultRepository, secrets, biometrics};
  AppSession session{vault, {[] {}, [] {}}};
  CoreSyncRepository sync{core.client()};
  SyncMonitor monitor{sync};
  LocalChanges changes;
  AttentionRepository repository{core.client(), changes};
  ProcedureLogRepository entries{core.client(), monitor, changes};

  // Answers the oldest waiting question. A failed ASSERT leaves only this helper, so the test goes
  // on.
  void answerCounts(const api::AttentionCounts& value) {
    auto call = core.take<Fn::attention_counts>();
    ASSERT_TRUE(call);
    call->answer(value);
    deliver();
  }
  // Waits for the timer of a refresh; the delay in these tests is 1 ms.
  void waitForRefresh(AttentionStore& store) {
    // Runs the event loop until the timer has fired, for at most a second. The timeout calls
    // refresh(), so the new question is already waiting in the core on return.
    QTRY_VERIFY_WITH_TIMEOUT(!store.refreshPending(), 1000);
  }
};

TEST_F(BadgeRig, CountsAndTone) {
  // The session is unlocked, so creating the store sends the question that the first case answers.
  AttentionStore store(repository, session, changes, monitor, 1ms);
  int notified = 0;
  QObject::connect(&store, &BadgeSource::changed, [&] { ++notified; });
  struct Case {
    api::AttentionCounts counts;
    std::optional<DestinationBadge> badge;
  };
  // Any severity but danger, and none at all, gives the warning tone. A count of 0 gives no badge,
  // even with a danger severity.
  const Case cases[] = {
      {counts(0, std::nullopt), std::nullopt},
      {counts(3, api::ComplianceSeverity::warning), DestinationBadge{3, BadgeTone::warning}},
      {counts(3, api::ComplianceSeverity::info), DestinationBadge{3, BadgeTone::warning}},
      {counts(2, std::nullopt), DestinationBadge{2, BadgeTone::warning}},
      {counts(2, api::ComplianceSeverity::danger), DestinationBadge{2, BadgeTone::danger}},
      {counts(0, api::ComplianceSeverity::danger), std::nullopt},
  };
  for (const Case& c : cases) {
    answerCounts(c.counts);
    EXPECT_EQ(store.badge(), c.badge);
    // Sends the question for the next case; the one after the last case stays unanswered.
    store.refresh();
  }
  // Six cases but four changes: the first stays empty, and 3 with info gives the same badge as 3
  // with warning.
  EXPECT_EQ(notified, 4) << "told only of a change of value";
}

TEST_F(BadgeRig, OneRefreshForABurstAndOnlyTheLatestAnswer) {
  AttentionStore store(repository, session, changes, monitor, 1ms);
  answerCounts(counts(1, std::nullopt));
  emit changes.changed();
  emit changes.changed();
  emit changes.changed();
  // Each signal restarts the timer, and no question goes out before it fires.
  EXPECT_TRUE(store.refreshPending());
  EXPECT_FALSE(core.waiting(Fn::attention_counts));
  waitForRefresh(store);
  // One question on creation and one for the three signals together.
  EXPECT_EQ(core.count(Fn::attention_counts), 2u);

  // Two refreshes answered in reverse: the older answer is dropped.
  store.refresh();
  // This is the question from the burst, still unanswered; the explicit refresh sent the newer
  // one.
  auto older = core.take<Fn::attention_counts>();
  auto newer = core.take<Fn::attention_counts>();
  ASSERT_TRUE(older && newer);
  newer->answer(counts(4, api::ComplianceSeverity::danger));
  older->answer(counts(9, std::nullopt));
  deliver();
  EXPECT_EQ(store.badge(), (DestinationBadge{4, BadgeTone::danger}));

  // A failure keeps the badge.
  store.refresh();
  core.take<Fn::attention_counts>()->fail(api::CoreErrorCode::internal);
  deliver();
  EXPECT_EQ(store.badge(), (DestinationBadge{4, BadgeTone::danger}));
}

TEST_F(BadgeRig, NothingWhileLockedAndAnAnswerInFlightIsDropped) {
  AttentionStore store(repository, session, changes, monitor, 1ms);
  answerCounts(counts(2, std::nullopt));
  ASSERT_TRUE(store.badge());
  store.refresh();
  auto inFlight = core.take<Fn::attention_counts>();
  status = api::AccessStatus::locked;
  // Makes the session read its state again, now locked. The badge goes at once, without waiting
  // for a delivery.
  session.refresh();
  EXPECT_FALSE(store.badge());
  // An answer of 5 for a question asked while unlocked must not bring the badge back.
  inFlight->answer(counts(5, std::nullopt));
  deliver();
  EXPECT_FALSE(store.badge());

  // Unlocked again: asks at once.
  status = api::AccessStatus::unlocked;
  session.refresh();
  answerCounts(counts(1, std::nullopt));
  EXPECT_EQ(store.badge(), (DestinationBadge{1, BadgeTone::warning}));
}

TEST_F(BadgeRig, RemoteChangesOfTheRegisterRefreshAndAFailedSaveDoesNot) {
  monitor.start();
  // The watch call is kept open so that the test can push names of changed data through it.
  auto remote = core.take<Fn::watch_remote_changes>();
  ASSERT_TRUE(remote);
  remote->answer();
  AttentionStore store(repository, session, changes, monitor, 1ms);
  answerCounts(counts(1, std::nullopt));

  remote->push(std::string("system"));
  deliver();
  // "system" lies outside the "procedure_log." prefix, so the timer does not even start.
  EXPECT_FALSE(store.refreshPending());
  remote->push(std::string("procedure_log.entries"));
  deliver();
  EXPECT_TRUE(store.refreshPending());
  waitForRefresh(store);
  answerCounts(counts(0, std::nullopt));
  EXPECT_FALSE(store.badge());

  // The entries repository shares LocalChanges with the store, so a pending refresh shows that a
  // save was announced. The refused one leaves the timer still, the accepted one starts it.
  entries.save("p1", api::ProcedureInput{}, nullptr, [](auto) {});
  core.take<Fn::save_procedure>()->fail(api::CoreErrorCode::invalidInput);
  deliver();
  EXPECT_FALSE(store.refreshPending());
  entries.save("p1", api::ProcedureInput{}, nullptr, [](auto) {});
  core.take<Fn::save_procedure>()->answer(api::ProcedureRecord{});
  deliver();
  EXPECT_TRUE(store.refreshPending());
}

}  // namespace
}  // namespace client::procedure_log
