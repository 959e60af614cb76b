// The auto-lock watch on a fake clock and timer: which activity restarts the delay,
// idle against away, returns to the foreground, and the filter over real Qt events.
#include <gtest/gtest.h>

#include <QtGui/qevent.h>
#include <QtGui/qpointingdevice.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlineedit.h>
#include <QtWidgets/qpushbutton.h>
#include <QtWidgets/qwidget.h>

#include <string>
#include <variant>
#include <vector>

#include "app/session/inactivity_lock.h"
#include "fake_inactivity_time.h"

namespace client {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;
using testing::FakeClock;
using testing::FakeTime;
using testing::FakeTimer;

// One step of a script: time passing (awake or asleep), an activity, a state, a new delay.
struct Wait {
  // Wait and Sleep hold the same span and are separate types so that a Step can tell them apart.
  // In a Wait the timer fires on reaching its end.
  microseconds span;
};
// The clock moves on but the timer stays silent even past its end, so the delay can be over with
// nobody told: the next return or activity has to notice it.
struct Sleep {
  microseconds span;
};
using Step = std::variant<Wait, Sleep, UserActivity, Qt::ApplicationState, InactivityDelay>;

constexpr microseconds s(long long n) { return seconds(n); }

// `timeouts` gives both the number of locks and whether each was away. `lastActivity` is an offset
// because the fake clock starts at 1000 s, not at zero.
struct WatchCase {
  std::string name;
  InactivityDelay delay;
  std::vector<Step> steps;
  std::vector<bool> timeouts;  // each lock's `away`
  microseconds lastActivity;   // since the start
};

TEST(InactivityWatch, EdgesOnAFakeClock) {
  const InactivityDelay fiveMinutes = s(300);
  // The limits are tried from both sides. A hover at 5 s isn't past kHoverQuiet, so the timer
  // still ends at 300 s and 5 + 295 reaches it; one at 5.000001 s moves the end to 305.000001 s,
  // and the script stops at 300.000001 s. With the four activities the last falls at 400 s, the
  // end at 700 s and the script at 699 s. A timeout doesn't count as activity, hence the cases
  // that lock with a last activity of 0.
  const std::vector<WatchCase> cases = {
      {"a hover 5 s after the last activity does not restart",
       fiveMinutes, {Wait{s(5)}, UserActivity::hover, Wait{s(295)}}, {false}, s(0)},
      {"a hover 5.000001 s after it does",
       fiveMinutes, {Wait{microseconds(5'000'001)}, UserActivity::hover, Wait{s(295)}}, {}, microseconds(5'000'001)},
      {"keys, presses, wheels and text edits restart",
       fiveMinutes,
       {Wait{s(100)}, UserActivity::key, Wait{s(100)}, UserActivity::pointerDown, Wait{s(100)},
        UserActivity::pointerSignal, Wait{s(100)}, UserActivity::textEdit, Wait{s(299)}},
       {}, s(400)},
      {"expiry in the foreground is idle", fiveMinutes, {Qt::ApplicationActive, Wait{s(300)}}, {false}, s(0)},
      {"expiry before any state is known is idle", fiveMinutes, {Wait{s(300)}}, {false}, s(0)},
      {"expiry while inactive is away", fiveMinutes, {Qt::ApplicationInactive, Wait{s(300)}}, {true}, s(0)},
      {"expiry while hidden is away", fiveMinutes, {Qt::ApplicationHidden, Wait{s(301)}}, {true}, s(0)},
      {"the expiry does not start the timer again",
       fiveMinutes, {Qt::ApplicationActive, Wait{s(900)}}, {false}, s(0)},
      {"a return after the delay locks away before any timer",
       fiveMinutes, {Qt::ApplicationInactive, Sleep{s(3600)}, Qt::ApplicationActive}, {true}, s(0)},
      {"a return just at the delay locks too",
       fiveMinutes, {Qt::ApplicationInactive, Sleep{s(300)}, Qt::ApplicationActive}, {true}, s(0)},
      {"a return before the delay counts as activity",
       fiveMinutes, {Qt::ApplicationInactive, Wait{s(200)}, Qt::ApplicationActive, Wait{s(299)}}, {}, s(200)},
      {"activity after a sleep in the foreground locks",
       fiveMinutes, {Qt::ApplicationActive, Sleep{s(3600)}, UserActivity::key}, {false}, s(0)},
      {"never: no timer, and no lock on return",
       std::nullopt,
       {Wait{s(36000)}, Qt::ApplicationInactive, Sleep{s(36000)}, Qt::ApplicationActive, Wait{s(36000)}},
       {}, s(72000)},  // the return itself counts as activity
      {"a new delay restarts the timer at once",
       fiveMinutes, {Wait{s(100)}, InactivityDelay(s(30)), Wait{s(30)}},
       {false}, s(100)},
      {"the same delay leaves the timer running",
       fiveMinutes, {Wait{s(100)}, fiveMinutes, Wait{s(200)}}, {false}, s(0)},
      {"choosing never stops the timer", fiveMinutes, {Wait{s(100)}, InactivityDelay(), Wait{s(3600)}}, {}, s(100)},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock, the timer and the watch depend on `time`, directly or not, so it comes first and
    // is destroyed last.
    FakeTime time;
    FakeClock clock(time);
    FakeTimer timer(time);
    std::vector<bool> timeouts;
    InactivityWatch watch(clock, timer, c.delay, [&](bool away) { timeouts.push_back(away); });
    const microseconds start = time.now;
    watch.start();
    for (const Step& step : c.steps) {
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Wait>) time.pass(v.span);
            if constexpr (std::is_same_v<T, Sleep>) time.pass(v.span, true);
            if constexpr (std::is_same_v<T, UserActivity>) watch.activity(v);
            if constexpr (std::is_same_v<T, Qt::ApplicationState>) watch.applicationStateChanged(v);
            // A change of delay counts as activity as well: set to 30 s at 100 s, it fires at 130
            // s and the last activity is 100 s. An empty delay is a value of its own here, the
            // choice never to lock.
            if constexpr (std::is_same_v<T, InactivityDelay>) watch.setDelay(v);
          },
          step);
    }
    EXPECT_EQ(timeouts, c.timeouts);
    EXPECT_EQ((watch.lastActivity() - start).count(), c.lastActivity.count());
  }
}

// The filter on a shown window: which real events reach the watch.
class InactivityLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    field = new QLineEdit(&window);
    button = new QPushButton(QStringLiteral("Bouton"), &window);
    layout->addWidget(field);
    layout->addWidget(button);
    window.show();
    // If the window doesn't show, GoogleTest leaves out the test body, which would use a `lock`
    // not made yet.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    lock = std::make_unique<InactivityLock>(
        s(300), [this](bool away) { timeouts.push_back(away); }, std::make_unique<FakeClock>(time),
        std::make_unique<FakeTimer>(time));
  }

  // Time passes quietly, then the event is sent: did it restart the watch?
  bool restarts(const std::function<void()>& send) {
    // 10 s is more than the 5 s of quiet a hover needs, so a hover may count too. The clock must
    // move before the event: otherwise a restart would set the same time again and couldn't be
    // seen.
    time.pass(s(10));
    const microseconds before = lock->watch().lastActivity();
    send();
    return lock->watch().lastActivity() != before;
  }

  void sendWheel(QWidget* to, Qt::ScrollPhase phase) {
    // The wheel's turn is the same in each call, so the phase alone decides whether the watch
    // takes it for a mouse wheel or for a trackpad.
    QWheelEvent wheel(QPointF(5, 5), to->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, phase, false);
    QApplication::sendEvent(to, &wheel);
  }

  void sendMove(QWidget* to, Qt::MouseButtons held) {
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), to->mapToGlobal(QPointF(6, 6)), Qt::NoButton, held,
                     Qt::NoModifier);
    QApplication::sendEvent(to, &move);
  }

  FakeTime time;
  QWidget window;
  QLineEdit* field = nullptr;
  QPushButton* button = nullptr;
  std::unique_ptr<InactivityLock> lock;
  std::vector<bool> timeouts;
};

TEST_F(InactivityLockTest, KeysPressesAndMouseWheelsCountTrackpadsAndGesturesDoNot) {
  EXPECT_TRUE(restarts([&] { QTest::keyClick(button, Qt::Key_Space); }));
  EXPECT_TRUE(restarts([&] { QTest::mousePress(button, Qt::LeftButton); }));
  QTest::mouseRelease(button, Qt::LeftButton);
  EXPECT_TRUE(restarts([&] { sendWheel(button, Qt::NoScrollPhase); }));
  EXPECT_FALSE(restarts([&] { sendWheel(button, Qt::ScrollUpdate); }));
  EXPECT_FALSE(restarts([&] { sendWheel(button, Qt::ScrollMomentum); }));
  EXPECT_FALSE(restarts([&] {
    QNativeGestureEvent zoom(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(5, 5),
                             QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), 0.1, QPointF());
    QApplication::sendEvent(button, &zoom);
  }));
  // A drag is no hover; a hover after more than 5 s quiet is activity.
  EXPECT_FALSE(restarts([&] { sendMove(button, Qt::LeftButton); }));
  // The last activity that counted was the wheel, five calls of `restarts` ago with this one, so
  // the hover follows 50 s of quiet. That is still far from the 300 s delay, and no timeout is
  // due.
  EXPECT_TRUE(restarts([&] { sendMove(button, Qt::NoButton); }));
  EXPECT_TRUE(timeouts.empty());
}

TEST_F(InactivityLockTest, EditsOfTheFocusedFieldCountUntilFocusLeavesIt) {
  // Focus takes effect once the window is active, which the platform may grant late; hence the
  // wait before any edit is tried.
  field->setFocus();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 2000));
  // A change made without a key (pasted, filled in by a completer) is still the user's edit.
  EXPECT_TRUE(restarts([&] { field->setText(QStringLiteral("Dupont")); }));
  EXPECT_TRUE(restarts([&] { field->setSelection(0, 3); }));
  button->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == button; }, 2000));
  // The text does change, so the missing restart is due to the focus being elsewhere.
  EXPECT_FALSE(restarts([&] { field->setText(QStringLiteral("Martin")); }));
}

TEST_F(InactivityLockTest, ExpiryAndReturnFollowTheApplicationState) {
  lock->applicationStateChanged(Qt::ApplicationInactive);
  time.pass(s(300));
  EXPECT_EQ(timeouts, std::vector<bool>{true});

  // A return after the delay, the timer late (the machine slept): locked away at once.
  timeouts.clear();
  QTest::keyClick(button, Qt::Key_Space);
  lock->applicationStateChanged(Qt::ApplicationHidden);
  // 400 s pass against a delay of 300 s with the timer kept silent, so it is the return that has
  // to notice the delay is over.
  time.pass(s(400), true);
  lock->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(timeouts, std::vector<bool>{true});

  // Gone with its shell: nothing more is watched or fired.
  timeouts.clear();
  // `time` outlives the lock, and `pass` would call a callback still set in it, on an object
  // already gone; the destruction therefore has to cancel the timer.
  lock.reset();
  QTest::keyClick(button, Qt::Key_Space);
  time.pass(s(3600));
  EXPECT_TRUE(timeouts.empty());
}

TEST(BootTimer, FiresOnTheEventLoop) {
  BootClock clock;
  const auto start = clock.now();
  auto timer = makeBootTimer();
  bool fired = false;
  timer->start(std::chrono::milliseconds(20), [&] { fired = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
  EXPECT_GE(clock.now() - start, std::chrono::milliseconds(20));
  // Cancelled, it stays quiet: a later timer fires while it does not.
  fired = false;
  timer->start(std::chrono::milliseconds(1), [&] { fired = true; });
  timer->cancel();
  // This timer starts after the cancelled one and has a longer delay, 5 ms against 1 ms, so by the
  // time it fires the other would have had its turn.
  auto later = makeBootTimer();
  bool laterFired = false;
  later->start(std::chrono::milliseconds(5), [&] { laterFired = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return laterFired; }, 5000));
  EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace client
