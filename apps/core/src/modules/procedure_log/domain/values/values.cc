/*
 * Builds the bounded values from 64-bit input and checks dates against the supported years. Each
 * factory tests the full-width number first and returns the type's own error, so an object made
 * through it is in range.
 */
#include "modules/procedure_log/domain/values/values.h"

namespace procedure_log::domain::values {

result::Result<Money, DomainError> Money::from_cents(std::int64_t cents) {
  if (cents < 0 || cents > kMaxCents) return result::unexpected(DomainError::InvalidAmount);
  return Money(cents);
}

result::Result<SurgeryDuration, DomainError> SurgeryDuration::from_minutes(std::int64_t minutes) {
  if (minutes < 1 || minutes > kMaxMinutes) return result::unexpected(DomainError::InvalidDuration);
  // The cast is lossless only because the range check came first: 65,596 would otherwise wrap to
  // 60.
  return SurgeryDuration(static_cast<std::uint16_t>(minutes));
}

result::Result<PaymentDelay, DomainError> PaymentDelay::from_days(std::int64_t days) {
  if (days < 0 || days > kMaxDays) return result::unexpected(DomainError::InvalidPaymentDelay);
  return PaymentDelay(static_cast<std::uint16_t>(days));
}

bool PaymentDelay::is_over(const calendar::CalendarDate& start, const calendar::CalendarDate& end) const {
  // The count is signed, so an end before the start stays below even a delay of 0.
  return calendar::days_between(start, end) >= static_cast<std::int64_t>(days_);
}

bool is_supported_date(const calendar::CalendarDate& date) {
  return date.year() >= kFirstSupportedYear && date.year() <= kLastSupportedYear;
}

result::Result<void, DomainError> require_supported_date(const calendar::CalendarDate& date) {
  if (!is_supported_date(date)) return result::unexpected(DomainError::InvalidDate);
  return {};
}

}  // namespace procedure_log::domain::values
