// The session over the fake core: the services started and stopped on the edges of the
// unlocked state, locking after the registered flushes (awaited on the event loop, never
// longer than the limit), the auto-lock choice read, changed and put back, and the shell's
// watch locking the session idle or away.
#include <gtest/gtest.h>

#include <QtCore/qcoreapplication.h>
#include <QtTest/qtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/function_types.h"
#include "app/session/app_session.h"
#include "app/session/auto_lock_controller.h"
#include "app/session/inactivity_lock.h"
#include "client_foundation/platform/method_channels.h"
#include "client_foundation/security/vault_service.h"
#include "fake_core.h"
#include "fake_inactivity_time.h"

namespace client {
namespace {

using api::AccessStatus;
using api::AutoLockPreference;
using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;
using Steps = std::vector<std::string>;
using namespace std::chrono_literals;

// A core whose vault state the test sets; `lock` locks it.
struct Rig {
  // Both handlers use `status` when the core is called, not when they are set, so a test that
  // assigns `status` changes what the session finds at its next read. They hold `this`, so a Rig
  // must stay where it was built.
  explicit Rig(AccessStatus initial) : status(initial) {
    core.handle<Fn::access_state>([this](const auto&) -> api::CallResult<api::AccessState> {
      return api::AccessState{this->status, std::nullopt};
    });
    core.handle<Fn::lock>([this](const auto&) -> api::CallResult<void> {
      steps.push_back("vault.lock");
      this->status = AccessStatus::locked;
      return {};
    });
  }

  SessionServices services() {
    return {[this] { steps.push_back("services.start"); }, [this] { steps.push_back("services.stop"); }};
  }

  AccessStatus status;
  Steps steps;
  // The order of members matters: the repository is built from `core.client()`, and the vault from
  // the repository, the secrets and the biometrics, so each has to be declared after what it uses.
  FakeCore core;
  CoreVaultRepository repository{core.client()};
  MemoryDeviceSecretStore secrets;
  MethodChannels channels;
  PlatformBiometricKeyStore biometrics{QStringLiteral("default"), channels};
  VaultService vault{repository, secrets, biometrics};
};

// A service step can come from the constructor or from `refresh()`: in the case locked by the
// core, a session built unlocked starts the services at once and the refresh stops them, which
// gives start, stop. Still locked has no edge, hence no step.
TEST(AppSession, ServicesFollowTheEdgesOfTheUnlockedState) {
  struct Case {
    const char* name;
    AccessStatus atStart;
    AccessStatus afterwards;
    Steps steps;
  };
  const std::vector<Case> cases{
      {"unlocked at start", AccessStatus::unlocked, AccessStatus::unlocked, {"services.start"}},
      {"unlocking", AccessStatus::locked, AccessStatus::unlocked, {"services.start"}},
      {"locked by the core", AccessStatus::unlocked, AccessStatus::locked, {"services.start", "services.stop"}},
      {"still locked", AccessStatus::locked, AccessStatus::locked, {}},
      {"created", AccessStatus::uninitialized, AccessStatus::unlocked, {"services.start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.atStart);
    AppSession session(rig.vault, rig.services());
    int notified = 0;
    // Connected after the constructor has run, so the count below covers the refresh alone.
    QObject::connect(&session, &AppSession::changed, [&] { ++notified; });
    rig.status = c.afterwards;
    session.refresh();
    EXPECT_EQ(session.accessState().status, c.afterwards);
    EXPECT_EQ(rig.steps, c.steps);
    EXPECT_EQ(notified, 1);  // whether or not anything changed
  }
}

// The callback is still run, before `lock` returns, so a caller that waits for it isn't left
// hanging; no reason is recorded, as no lock took place.
TEST(AppSession, LockingALockedVaultDoesNothing) {
  Rig rig(AccessStatus::locked);
  AppSession session(rig.vault, rig.services());
  bool done = false;
  session.lock(LockReason::idle, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(session.lastLockReason(), std::nullopt);
  EXPECT_EQ(rig.core.count(Fn::lock), 0u);
}

// The editor's last autosave must reach the core before the session goes: the lock waits
// for every flush, on the event loop, and a second lock meanwhile joins the first.
TEST(AppSession, LockRunsTheFlushesFirstAndAwaitsThemWithoutBlocking) {
  Rig rig(AccessStatus::unlocked);
  AppSession session(rig.vault, rig.services());
  std::vector<std::function<void()>> answers;
  auto first = session.addFlush([&](std::function<void()> done) {
    rig.steps.push_back("flush.editor");
    answers.push_back(done);
  });
  // Two flushes are pending and this one answers twice. Were answers merely counted, its two would
  // make up the number while the editor is still saving, and the vault would lock too early.
  auto second = session.addFlush([&](std::function<void()> done) {
    rig.steps.push_back("flush.other");
    done();
    done();  // a second answer counts for nothing
  });
  {
    // A flush lasts as long as the handle that `addFlush` returns: this handle goes at the end of
    // the block, and `flush.dropped` is absent from the steps below.
    auto dropped = session.addFlush([&](std::function<void()>) { rig.steps.push_back("flush.dropped"); });
  }
  int notified = 0;
  QObject::connect(&session, &AppSession::changed, [&] { ++notified; });
  int locked = 0;
  session.lock(LockReason::idle, [&] { ++locked; });
  // Joining means that the flushes don't run a second time, both callbacks are called (`locked`
  // ends at 2) and the reason stays that of the first lock, idle.
  session.lock(LockReason::manual, [&] { ++locked; });
  EXPECT_TRUE(session.isLocking());
  EXPECT_EQ(rig.steps, (Steps{"services.start", "flush.editor", "flush.other"}));
  ASSERT_EQ(answers.size(), 1u);
  // The last missing answer finishes the lock inside this call: no event loop runs before the
  // checks that follow.
  answers.front()();
  EXPECT_EQ(rig.steps, (Steps{"services.start", "flush.editor", "flush.other", "vault.lock", "services.stop"}));
  EXPECT_EQ(locked, 2);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(session.lastLockReason(), LockReason::idle);
  EXPECT_FALSE(session.isUnlocked());
  answers.front()();  // late: nothing more happens
  // The vault is locked by now, so this is the case of a lock with nothing to do: the core has
  // still been asked once and the reason isn't overwritten by manual.
  session.lock(LockReason::manual);
  EXPECT_EQ(rig.core.count(Fn::lock), 1u);
  EXPECT_EQ(session.lastLockReason(), LockReason::idle);
}

TEST(AppSession, AFlushThatNeverAnswersHoldsTheLockOnlyUntilTheLimit) {
  Rig rig(AccessStatus::unlocked);
  AppSession session(rig.vault, rig.services(), nullptr, 1ms);
  auto stuck = session.addFlush([](std::function<void()>) {});
  bool locked = false;
  session.lock(LockReason::away, [&] { locked = true; });
  // Nothing has run the event loop since `lock` returned, so even a limit of 1 ms can't have ended
  // the wait yet, and these two checks don't depend on the machine's speed.
  EXPECT_FALSE(locked);
  EXPECT_TRUE(session.isUnlocked());
  EXPECT_TRUE(QTest::qWaitFor([&] { return locked; }, 5000));
  EXPECT_EQ(session.lastLockReason(), LockReason::away);
  EXPECT_FALSE(session.isUnlocked());
}

TEST(AppSession, WithoutFlushesTheLockIsImmediate) {
  Rig rig(AccessStatus::unlocked);
  AppSession session(rig.vault, rig.services());
  session.lock();
  EXPECT_EQ(session.lastLockReason(), LockReason::manual);
  EXPECT_EQ(rig.steps, (Steps{"services.start", "vault.lock", "services.stop"}));
}

// The stored choice, and changing it: shown at once, put back on a failure unless a newer
// choice was made since.
struct Preferences {
  FakeCore core;
  CorePreferencesRepository repository{core.client()};
};

TEST(AutoLockController, AStoredChoiceOrFiveMinutes) {
  Preferences p;
  p.core.answerAlways<Fn::auto_lock_preference>(AutoLockPreference::seconds30);
  AutoLockController stored(p.repository);
  EXPECT_EQ(stored.preference(), AutoLockPreference::seconds30);
  EXPECT_EQ(stored.delay(), InactivityDelay(30s));

  // The controller holds 30 seconds when this read fails, so the reload shows that a failure gives
  // five minutes and doesn't keep the earlier value.
  p.core.handle<Fn::auto_lock_preference>([](const auto&) -> api::CallResult<AutoLockPreference> {
    return result::unexpected(api::CallError::fault("storage"));
  });
  stored.reload();
  EXPECT_EQ(stored.preference(), AutoLockPreference::minutes5);
  EXPECT_EQ(stored.delay(), InactivityDelay(300s));
  EXPECT_EQ(autoLockDelay(AutoLockPreference::never), std::nullopt);
  EXPECT_EQ(autoLockDelay(AutoLockPreference::minutes30), InactivityDelay(1800s));
}

TEST(AutoLockController, ChoicesShowAtOnceAndOnlyTheLatestFailureIsPutBack) {
  using P = AutoLockPreference;
  struct Selection {
    P choice;
    bool succeeds;
  };
  struct Case {
    const char* name;
    std::vector<Selection> selections;
    std::vector<std::size_t> answerOrder;  // which request the core answers when
    P shown;
    std::size_t failures;
  };
  // The fourth case returns to minutes1, the last choice the core stored, not to the minutes5 read
  // at the start. In the last one the answers come as B, second A, first A: the failed choice and
  // the shown one are both minutes1, so comparing values can't tell them apart, and undoing it
  // would wrongly bring minutes5 back. The controller has to know which request failed.
  const std::vector<Case> cases{
      {"stored", {{P::minutes10, true}}, {0}, P::minutes10, 0},
      {"refused", {{P::minutes10, false}}, {0}, P::minutes5, 1},
      {"A then B, A failing late keeps B", {{P::minutes1, false}, {P::minutes2, true}}, {1, 0}, P::minutes2, 1},
      {"A then B, B failing goes back to A", {{P::minutes1, true}, {P::minutes2, false}}, {0, 1}, P::minutes1, 1},
      {"A, B, A again: the first A failing late keeps the second",
       {{P::minutes1, false}, {P::minutes2, true}, {P::minutes1, true}}, {1, 2, 0}, P::minutes1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Preferences p;
    p.core.answerAlways<Fn::auto_lock_preference>(P::minutes5);
    AutoLockController controller(p.repository);
    std::vector<P> notified;
    QObject::connect(&controller, &AutoLockController::changed, [&] { notified.push_back(controller.preference()); });
    std::size_t failures = 0;
    // Requests are held here unanswered, so that the loop below can answer them in another order
    // than they were made.
    std::vector<FakeCore::Pending<Fn::set_auto_lock_preference>> calls;
    for (const Selection& s : c.selections) {
      controller.select(s.choice, [&](api::CallResult<void> stored) { failures += stored ? 0 : 1; });
      EXPECT_EQ(controller.preference(), s.choice);  // at once
      auto call = p.core.take<Fn::set_auto_lock_preference>();
      ASSERT_TRUE(call);
      EXPECT_EQ(call->args().value, s.choice);
      calls.push_back(*call);
    }
    for (std::size_t i : c.answerOrder) {
      if (c.selections[i].succeeds) {
        calls[i].answer();
      } else {
        calls[i].fail(api::CoreErrorCode::storage);
      }
      // Handing each answer over before the next is given keeps to the order the case asks for.
      deliver();
    }
    EXPECT_EQ(controller.preference(), c.shown);
    EXPECT_EQ(failures, c.failures);
  }
}

TEST(AutoLockController, TheSameChoiceAsksNothing) {
  Preferences p;
  p.core.answerAlways<Fn::auto_lock_preference>(AutoLockPreference::minutes5);
  AutoLockController controller(p.repository);
  bool answered = false;
  controller.select(AutoLockPreference::minutes5, [&](api::CallResult<void> r) { answered = r.has_value(); });
  EXPECT_TRUE(answered);
  EXPECT_EQ(p.core.count(Fn::set_auto_lock_preference), 0u);
}

TEST(AutoLock, TheWatchLocksTheSessionIdleOrAwayAndFollowsTheChoice) {
  using testing::FakeTime;
  struct Case {
    const char* name;
    std::optional<Qt::ApplicationState> state;
    std::optional<AutoLockPreference> newChoice;
    std::chrono::seconds wait;
    std::optional<LockReason> reason;
  };
  const std::vector<Case> cases{
      {"idle in the foreground", Qt::ApplicationActive, std::nullopt, 300s, LockReason::idle},
      {"away in the background", Qt::ApplicationInactive, std::nullopt, 300s, LockReason::away},
      {"not before the delay", Qt::ApplicationActive, std::nullopt, 299s, std::nullopt},
      {"a new choice restarts the timer", Qt::ApplicationActive, AutoLockPreference::seconds30, 30s,
       LockReason::idle},
      {"never", Qt::ApplicationActive, AutoLockPreference::never, 36000s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(AccessStatus::unlocked);
    rig.core.answerAlways<Fn::auto_lock_preference>(AutoLockPreference::minutes5);
    CorePreferencesRepository preferences(rig.core.client());
    AutoLockController controller(preferences);
    AppSession session(rig.vault, rig.services());
    // Declared before the lock, which holds a clock and a timer that refer to it, so it is
    // destroyed after them. Sharing one FakeTime also keeps the two in step.
    FakeTime time;
    auto lock = makeAutoLock(session, controller, std::make_unique<testing::FakeClock>(time),
                             std::make_unique<testing::FakeTimer>(time));
    if (c.state) lock->applicationStateChanged(*c.state);
    // No fake time passes here, so the wait below counts from the change: with seconds30 the
    // session locks after 30 s, where the first delay would have taken 300 s.
    if (c.newChoice) {
      controller.select(*c.newChoice);
      rig.core.take<Fn::set_auto_lock_preference>()->answer();
      deliver();
    }
    time.pass(c.wait);
    QCoreApplication::processEvents();
    EXPECT_EQ(session.lastLockReason(), c.reason);
    EXPECT_EQ(session.isUnlocked(), !c.reason);
  }
}

}  // namespace
}  // namespace client
