/*
 * Converts between calendar days and yyyymmdd numbers by splitting and joining decimal digits:
 * 20240315 becomes 2024, 3 and 15.
 */
#include "domain/date.h"

namespace ccam::domain {

std::optional<Date> date_from_number(std::uint32_t number) {
  return Date::from_ymd(static_cast<std::int32_t>(number / 10000), (number / 100) % 100, number % 100);
}

std::uint32_t date_number(const Date& date) {
  return static_cast<std::uint32_t>(date.year()) * 10000 + date.month() * 100 + date.day();
}

}  // namespace ccam::domain
