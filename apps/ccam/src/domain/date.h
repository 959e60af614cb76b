// Calendar days as the reference stores them: the shared calendar date and its
// yyyymmdd number form.
#pragma once

#include <cstdint>
#include <optional>

#include "calendar/date.h"

namespace ccam::domain {

using Date = calendar::CalendarDate;

// year × 10000 + month × 100 + day; nothing when that does not form a valid date.
std::optional<Date> date_from_number(std::uint32_t number);
std::uint32_t date_number(const Date& date);

}  // namespace ccam::domain
