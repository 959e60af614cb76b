// A clock and a timer for the inactivity watch that move only when a test says so.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "app/session/inactivity_watch.h"

namespace client::testing {

using std::chrono::microseconds;

// The clock moves only when told; the timer fires when the clock passes its end,
// unless the machine is asleep.
struct FakeTime {
  microseconds now{1'000'000'000};
  std::optional<microseconds> due;
  std::function<void()> expired;

  void pass(microseconds span, bool asleep = false) {
    const microseconds end = now + span;
    if (!asleep && due && *due <= end) {
      now = *due;
      due.reset();
      std::exchange(expired, nullptr)();
      return pass(end - now);
    }
    now = end;
  }
};

class FakeClock : public InactivityClock {
 public:
  explicit FakeClock(FakeTime& time) : time_(time) {}
  microseconds now() const override { return time_.now; }

 private:
  FakeTime& time_;
};

class FakeTimer : public InactivityTimer {
 public:
  explicit FakeTimer(FakeTime& time) : time_(time) {}
  void start(microseconds delay, std::function<void()> expired) override {
    time_.due = time_.now + delay;
    time_.expired = std::move(expired);
  }
  void cancel() override {
    time_.due.reset();
    time_.expired = nullptr;
  }

 private:
  FakeTime& time_;
};

}  // namespace client::testing
