// A clock for tests: it shows a set instant, moves only when told, and keeps a fixed
// offset between UTC and the local date. Safe to share between threads.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/clock/clock.h"

namespace foundation::clock {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(calendar::UtcDateTime now = {}, std::int32_t utc_offset_seconds = 0);

  calendar::UtcDateTime now() const override;
  // The date of now shifted by the offset.
  calendar::CalendarDate today() const override;

  void set(calendar::UtcDateTime now);
  void advance_millis(std::int64_t millis);
  void set_utc_offset(std::int32_t seconds);

 private:
  mutable std::mutex mutex_;
  calendar::UtcDateTime now_;
  std::int32_t offset_;
};

}  // namespace foundation::clock
