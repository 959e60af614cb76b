/*
 * Holds one UTC instant and one offset under a mutex that the readers and setters take, so a
 * thread never sees a half-written instant. The instant moves only through set and advance_millis;
 * the offset changes the local date alone.
 */
#include "foundation/clock/fake_clock.h"

namespace foundation::clock {

FakeClock::FakeClock(calendar::UtcDateTime now, std::int32_t utc_offset_seconds)
    : now_(now), offset_(utc_offset_seconds) {}

calendar::UtcDateTime FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

calendar::CalendarDate FakeClock::today() const {
  std::lock_guard lock(mutex_);
  const auto shifted = calendar::UtcDateTime::from_unix(now_.unix_seconds() + offset_, now_.nanoseconds());
  // If the shifted instant cannot be represented, the UTC date stands in.
  return shifted ? shifted->date() : now_.date();
}

void FakeClock::set(calendar::UtcDateTime now) {
  std::lock_guard lock(mutex_);
  now_ = now;
}

void FakeClock::advance_millis(std::int64_t millis) {
  std::lock_guard lock(mutex_);
  const std::int64_t total_nanos =
      static_cast<std::int64_t>(now_.nanoseconds()) + (millis % 1000) * 1'000'000;
  std::int64_t seconds = now_.unix_seconds() + millis / 1000;
  std::int64_t nanos = total_nanos;
  // Division and remainder truncate toward zero, so stepping back can leave nanos negative: .250 s
  // less 500 ms gives -250,000,000, which borrows a second and becomes .750.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    seconds -= 1;
  } else if (nanos >= 1'000'000'000) {
    nanos -= 1'000'000'000;
    seconds += 1;
  }
  if (auto moved = calendar::UtcDateTime::from_unix(seconds, static_cast<std::uint32_t>(nanos)))
    now_ = *moved;
}

void FakeClock::set_utc_offset(std::int32_t seconds) {
  std::lock_guard lock(mutex_);
  offset_ = seconds;
}

}  // namespace foundation::clock
