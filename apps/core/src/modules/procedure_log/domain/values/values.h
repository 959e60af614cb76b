// The register's small values: the code enumerations of an entry and of the user lists,
// the bounded values Money, SurgeryDuration and PaymentDelay, and the range of dates the
// register accepts (years 1900 to 2100).
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "calendar/date.h"
#include "modules/procedure_log/domain/values/codes.h"
#include "modules/procedure_log/domain/values/error.h"
#include "result/result.h"

namespace procedure_log::domain {

namespace values {

enum class Laterality : std::uint8_t { left, right, bilateral };
enum class LimbSide : std::uint8_t { left, right };
enum class Sex : std::uint8_t { male, female };
enum class Satisfaction : std::uint8_t {
  very_dissatisfied,
  dissatisfied,
  neutral,
  satisfied,
  very_satisfied
};
enum class PostOpOutcome : std::uint8_t { uneventful, complications };

// An over-fee: whole cents from 0 to 1,000,000 €.
class Money {
 public:
  static constexpr std::int64_t kMaxCents = 100'000'000;

  constexpr Money() = default;
  // `InvalidAmount` outside 0 to kMaxCents.
  [[nodiscard]] static result::Result<Money, DomainError> from_cents(std::int64_t cents);

  std::int64_t cents() const { return cents_; }
  auto operator<=>(const Money&) const = default;

 private:
  explicit constexpr Money(std::int64_t cents) : cents_(cents) {}
  std::int64_t cents_ = 0;
};

// The length of a surgery: one minute to 24 hours.
class SurgeryDuration {
 public:
  static constexpr std::uint16_t kMaxMinutes = 1440;

  // `InvalidDuration` outside 1 to kMaxMinutes.
  [[nodiscard]] static result::Result<SurgeryDuration, DomainError> from_minutes(std::int64_t minutes);

  std::uint16_t minutes() const { return minutes_; }
  auto operator<=>(const SurgeryDuration&) const = default;

 private:
  explicit constexpr SurgeryDuration(std::uint16_t minutes) : minutes_(minutes) {}
  std::uint16_t minutes_;
};

// Days after a surgery from which an entry not fully paid needs attention: 0 to 365.
class PaymentDelay {
 public:
  static constexpr std::uint16_t kDefaultDays = 15;
  static constexpr std::uint16_t kMaxDays = 365;

  constexpr PaymentDelay() = default;
  // `InvalidPaymentDelay` outside 0 to kMaxDays.
  [[nodiscard]] static result::Result<PaymentDelay, DomainError> from_days(std::int64_t days);

  std::uint16_t days() const { return days_; }
  // True once the whole days from `start` to `end` (negative when `end` comes first)
  // reach the delay: a delay of 0 is over on the start date itself.
  bool is_over(const calendar::CalendarDate& start, const calendar::CalendarDate& end) const;
  auto operator<=>(const PaymentDelay&) const = default;

 private:
  explicit constexpr PaymentDelay(std::uint16_t days) : days_(days) {}
  std::uint16_t days_ = kDefaultDays;
};

// Surgery, birth and payment dates: 1900-01-01 to 2100-12-31.
inline constexpr std::int32_t kFirstSupportedYear = 1900;
inline constexpr std::int32_t kLastSupportedYear = 2100;

bool is_supported_date(const calendar::CalendarDate& date);
// `InvalidDate` outside the supported years.
[[nodiscard]] result::Result<void, DomainError> require_supported_date(const calendar::CalendarDate& date);

}  // namespace values

namespace adverse_event {
enum class AdverseEventSeverity : std::uint8_t { minor, moderate, major, critical };
}

namespace payment {
// What a payment settles.
enum class PaymentKind : std::uint8_t { ccam, over_fee, other };
}  // namespace payment

namespace catalog {
// The six user lists; lists keyed by kind sort in this order.
enum class CatalogKind : std::uint8_t {
  pathology,
  surgery_type,
  laboratory,
  codification,
  tag,
  adverse_event_type
};
enum class TagColor : std::uint8_t { blue, teal, green, amber, orange, red, pink, purple, gray };
}  // namespace catalog

template <>
struct Codes<values::Laterality> {
  static constexpr std::string_view codes[] = {"left", "right", "bilateral"};
};
template <>
struct Codes<values::LimbSide> {
  static constexpr std::string_view codes[] = {"left", "right"};
};
template <>
struct Codes<values::Sex> {
  static constexpr std::string_view codes[] = {"male", "female"};
};
template <>
struct Codes<values::Satisfaction> {
  static constexpr std::string_view codes[] = {"very_dissatisfied", "dissatisfied", "neutral", "satisfied",
                                               "very_satisfied"};
};
template <>
struct Codes<values::PostOpOutcome> {
  static constexpr std::string_view codes[] = {"uneventful", "complications"};
};
template <>
struct Codes<adverse_event::AdverseEventSeverity> {
  static constexpr std::string_view codes[] = {"minor", "moderate", "major", "critical"};
};
template <>
struct Codes<payment::PaymentKind> {
  static constexpr std::string_view codes[] = {"ccam", "over_fee", "other"};
};
template <>
struct Codes<catalog::CatalogKind> {
  static constexpr std::string_view codes[] = {"pathology",    "surgery_type", "laboratory",
                                               "codification", "tag",          "adverse_event_type"};
};
template <>
struct Codes<catalog::TagColor> {
  static constexpr std::string_view codes[] = {"blue", "teal", "green",  "amber", "orange",
                                               "red",  "pink", "purple", "gray"};
};

}  // namespace procedure_log::domain
