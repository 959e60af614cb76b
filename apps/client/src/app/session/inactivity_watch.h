// When the vault locks by itself: after `delay` without user activity, or on a return
// to the foreground once the delay has passed. Headless: the clock and the timer are
// given, and whatever watches the user reports activity and the application's state.
#pragma once

#include <QtCore/qnamespace.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace client {

using InactivityDelay = std::optional<std::chrono::microseconds>;  // none: never locks by itself

// Time that keeps running while the machine sleeps (a return after a night away must
// count the night), never set back by a change of the wall clock.
class InactivityClock {
 public:
  virtual ~InactivityClock() = default;
  virtual std::chrono::microseconds now() const = 0;
};

// One one-shot timer; start replaces a running one.
class InactivityTimer {
 public:
  virtual ~InactivityTimer() = default;
  virtual void start(std::chrono::microseconds delay, std::function<void()> expired) = 0;
  virtual void cancel() = 0;
};

// CLOCK_BOOTTIME.
class BootClock : public InactivityClock {
 public:
  std::chrono::microseconds now() const override;
};

// A timer on CLOCK_BOOTTIME (a timerfd watched by the event loop of the thread that
// makes it), so that a delay that ends during a sleep fires on waking.
std::unique_ptr<InactivityTimer> makeBootTimer();

enum class UserActivity {
  key,            // any key press, repeat or release
  pointerDown,    // a button press, a touch, a pen press
  pointerSignal,  // a mouse wheel's turn
  hover,          // the pointer moving with no button held
  textEdit,       // a change of the focused text field
};

class InactivityWatch {
 public:
  // `timeout` receives whether the application was away (known and not active).
  using Timeout = std::function<void(bool away)>;
  // A hover restarts the timer only after this long without activity.
  static constexpr std::chrono::microseconds kHoverQuiet{5'000'000};

  InactivityWatch(const InactivityClock& clock, InactivityTimer& timer, InactivityDelay delay, Timeout timeout);
  ~InactivityWatch();
  InactivityWatch(const InactivityWatch&) = delete;
  InactivityWatch& operator=(const InactivityWatch&) = delete;

  // The watch begins: its creation counts as activity.
  void start();
  void activity(UserActivity kind);
  // The application's state changed; becoming active is a return to the foreground.
  void applicationStateChanged(Qt::ApplicationState state);
  // A different delay restarts the timer; the same one leaves it running.
  void setDelay(InactivityDelay delay);
  // Nothing more fires.
  void stop();

  InactivityDelay delay() const { return delay_; }
  std::chrono::microseconds lastActivity() const { return last_; }

 private:
  void restart();
  void expire();

  const InactivityClock& clock_;
  InactivityTimer& timer_;
  InactivityDelay delay_;
  Timeout timeout_;
  std::chrono::microseconds last_{0};
  std::optional<Qt::ApplicationState> state_;
  bool armed_ = false;
  bool running_ = false;
};

}  // namespace client
