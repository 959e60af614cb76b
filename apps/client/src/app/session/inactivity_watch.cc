/*
 * Measures how long the user has been inactive and calls the timeout when the delay is reached.
 * Each counted activity moves last_ forward and re-arms the timer, but the timer is not relied on
 * alone: activity and a return to the foreground also compare the clock with last_, which catches
 * an expiry that came late. Clock and timer sit behind interfaces, with a timerfd on the boot
 * clock where one can be had and a QTimer otherwise.
 */
#include "app/session/inactivity_watch.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QtCore/qsocketnotifier.h>
#include <QtCore/qtimer.h>

#include <cstdint>

namespace client {

// CLOCK_BOOTTIME goes on counting while the system sleeps and is not moved by changes to the wall
// clock, so time spent asleep counts as inactivity.
std::chrono::microseconds BootClock::now() const {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::nanoseconds(now.tv_nsec));
}

namespace {

class BootTimer : public InactivityTimer {
 public:
  explicit BootTimer(int fd) : fd_(fd), notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] {
      std::uint64_t expirations = 0;
      // The read also clears the descriptor's readiness; without it the notifier would fire again
      // and again. It fails without blocking when the timer was re-armed or disarmed in the
      // meantime.
      if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations || !expired_) return;
      // Moved out before the call, because the callback cancels or restarts this timer, which
      // would destroy the function while it runs.
      auto expired = std::move(expired_);
      expired_ = nullptr;
      expired();
    });
  }
  ~BootTimer() override {
    // Disabled before the descriptor is closed, so the notifier does not watch a closed number.
    notifier_.setEnabled(false);
    ::close(fd_);
  }

  void start(std::chrono::microseconds delay, std::function<void()> expired) override {
    expired_ = std::move(expired);
    // A zero value would disarm the timer: the shortest delay is one nanosecond.
    const auto ns = std::max<std::int64_t>(std::chrono::nanoseconds(delay).count(), 1);
    itimerspec due{};
    // Split because tv_nsec must stay below one second: 1,500,000 µs gives 1 s and 500,000,000 ns.
    due.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    due.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ::timerfd_settime(fd_, 0, &due, nullptr);
  }

  void cancel() override {
    expired_ = nullptr;
    const itimerspec disarm{};
    ::timerfd_settime(fd_, 0, &disarm, nullptr);
  }

 private:
  int fd_;
  QSocketNotifier notifier_;
  std::function<void()> expired_;
};

// Where no timerfd can be had: the event loop's own timer (which a sleep delays; the
// watch then locks at the first activity or return instead).
class LoopTimer : public InactivityTimer {
 public:
  LoopTimer() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The exchange empties expired_ before the call, so the callback may start the timer again.
      if (expired_) std::exchange(expired_, nullptr)();
    });
  }
  void start(std::chrono::microseconds delay, std::function<void()> expired) override {
    expired_ = std::move(expired);
    // Fractions of a millisecond are cut off: 1,999 µs becomes 1 ms.
    timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
  }
  void cancel() override {
    expired_ = nullptr;
    timer_.stop();
  }

 private:
  QTimer timer_;
  std::function<void()> expired_;
};

}  // namespace

// The descriptor passes to the BootTimer, which closes it.
std::unique_ptr<InactivityTimer> makeBootTimer() {
  const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return std::make_unique<LoopTimer>();
  return std::make_unique<BootTimer>(fd);
}

InactivityWatch::InactivityWatch(const InactivityClock& clock, InactivityTimer& timer, InactivityDelay delay,
                                 Timeout timeout)
    : clock_(clock), timer_(timer), delay_(delay), timeout_(std::move(timeout)) {}

InactivityWatch::~InactivityWatch() { stop(); }

void InactivityWatch::start() {
  running_ = true;
  restart();
}

void InactivityWatch::stop() {
  if (!running_) return;
  running_ = false;
  armed_ = false;
  timer_.cancel();
}

void InactivityWatch::restart() {
  // Recorded even without a delay, so last_ is current if one is set later.
  last_ = clock_.now();
  timer_.cancel();
  armed_ = false;
  if (!delay_) return;
  armed_ = true;
  timer_.start(*delay_, [this] { expire(); });
}

void InactivityWatch::expire() {
  armed_ = false;
  timer_.cancel();
  // Not active, once known: the user is elsewhere.
  const bool away = state_ && *state_ != Qt::ApplicationActive;
  timeout_(away);
}

void InactivityWatch::activity(UserActivity kind) {
  if (!running_) return;
  const auto now = clock_.now();
  // A timer that should have fired already (its loop was busy, or it slept) locks
  // rather than letting the late activity keep the vault open.
  if (armed_ && delay_ && now - last_ >= *delay_) return expire();
  // A hover soon after the last counted activity leaves last_ alone, so steady movement re-arms
  // the timer only once per quiet span.
  if (kind == UserActivity::hover && now - last_ <= kHoverQuiet) return;
  restart();
}

void InactivityWatch::applicationStateChanged(Qt::ApplicationState state) {
  state_ = state;
  if (!running_ || state != Qt::ApplicationActive) return;
  // After a sleep the timer may not have fired yet. With a delay of 300 s and a return after 400
  // s, this reports the timeout as away instead of starting a new period.
  if (delay_ && clock_.now() - last_ >= *delay_) {
    timer_.cancel();
    armed_ = false;
    timeout_(true);
    return;
  }
  restart();
}

void InactivityWatch::setDelay(InactivityDelay delay) {
  // An unchanged delay must not restart the timer, or re-reading the preference would count as
  // activity.
  if (delay == delay_) return;
  delay_ = delay;
  if (running_) restart();
}

}  // namespace client
