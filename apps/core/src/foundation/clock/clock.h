// The single source of the current time: every service receives a Clock when it is
// built, so that nothing else reads the system time and tests can fix it.
#pragma once

#include "calendar/date.h"
#include "calendar/date_time.h"

namespace foundation::clock {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current instant in UTC.
  virtual calendar::UtcDateTime now() const = 0;
  // The current calendar date in the device's local time zone.
  virtual calendar::CalendarDate today() const = 0;
};

class SystemClock final : public Clock {
 public:
  calendar::UtcDateTime now() const override;
  calendar::CalendarDate today() const override;

  // The date of `instant` in the process's local time zone (TZ, else the system's zone).
  static calendar::CalendarDate local_date(const calendar::UtcDateTime& instant);
};

}  // namespace foundation::clock
