/*
 * Checks the register's code enumerations and bounded values against the texts and limits callers
 * rely on. For enumerations, `all_codes` walks the declared values and reads each code back, while
 * `reread` feeds single texts to `from_code`. For Money, SurgeryDuration, PaymentDelay and
 * supported dates, small lambdas reduce each result to an optional error, so one table can hold
 * both sides of each bound. A last test fixes the day on which a payment delay runs out.
 */
#include "modules/procedure_log/domain/values/values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "testing/result_matchers.h"

namespace procedure_log::domain {
namespace {

using calendar::CalendarDate;
using values::Money;
using values::PaymentDelay;
using values::SurgeryDuration;

// For literals that are real calendar dates: the parsed result is unwrapped with no handling of a
// failure.
CalendarDate date(std::string_view text) { return CalendarDate::parse(text).value(); }

// Every code of an enumeration, in declaration order, joined by spaces.
template <class E>
std::string all_codes() {
  std::string joined;
  // Casting the index to the enumeration relies on its values running from 0 without gaps.
  // Laterality gives "left", then " right", then " bilateral", so a reordered, missing or added
  // code changes the joined text.
  for (std::size_t i = 0; i < value_count<E>; ++i) {
    const auto c = code(static_cast<E>(i));
    // The round trip shows that two values do not share a code: a duplicate would read back as
    // only one of them.
    EXPECT_EQ(from_code<E>(c), static_cast<E>(i)) << c;
    joined += (i ? " " : "") + std::string(c);
  }
  return joined;
}

// The code of what `from_code` reads, so one table can hold every enumeration.
template <class E>
std::optional<std::string> reread(std::string_view text) {
  const auto value = from_code<E>(text);
  // An unknown text gives nullopt rather than a fallback value, which is what the refusal rows of
  // the table compare with.
  if (!value) return std::nullopt;
  return std::string(code(*value));
}

// The expected strings fix both the spelling and the order of the codes. Changing either in
// values.h must be matched here.
TEST(RegisterCodes, EveryEnumerationReadsExactlyItsCodes) {
  EXPECT_EQ(all_codes<values::Laterality>(), "left right bilateral");
  EXPECT_EQ(all_codes<values::LimbSide>(), "left right");
  EXPECT_EQ(all_codes<values::Sex>(), "male female");
  EXPECT_EQ(all_codes<values::Satisfaction>(),
            "very_dissatisfied dissatisfied neutral satisfied very_satisfied");
  EXPECT_EQ(all_codes<values::PostOpOutcome>(), "uneventful complications");
  EXPECT_EQ(all_codes<adverse_event::AdverseEventSeverity>(), "minor moderate major critical");
  EXPECT_EQ(all_codes<payment::PaymentKind>(), "ccam over_fee other");
  EXPECT_EQ(all_codes<catalog::CatalogKind>(),
            "pathology surgery_type laboratory codification tag adverse_event_type");
  EXPECT_EQ(all_codes<catalog::TagColor>(), "blue teal green amber orange red pink purple gray");

  struct Case {
    std::function<std::optional<std::string>(std::string_view)> read;
    std::string_view text;
    std::optional<std::string> read_as;
  };
  // Reading is exact: a change of case, a space before or after, a trailing newline, a hyphen for
  // an underscore and the empty text are all refused. "bilateral" is a code of Laterality but not
  // of LimbSide, so the enumerations do not borrow each other's codes.
  const Case cases[] = {
      {reread<values::Laterality>, "left", "left"},
      {reread<values::Laterality>, "Left", std::nullopt},
      {reread<values::Laterality>, " left", std::nullopt},
      {reread<values::Laterality>, "left ", std::nullopt},
      {reread<values::Laterality>, "", std::nullopt},
      {reread<values::LimbSide>, "bilateral", std::nullopt},
      {reread<values::Satisfaction>, "very_satisfied", "very_satisfied"},
      {reread<values::Satisfaction>, "very_dissatisfied", "very_dissatisfied"},
      {reread<values::Satisfaction>, "very satisfied", std::nullopt},
      {reread<values::Satisfaction>, "very dissatisfied", std::nullopt},
      {reread<payment::PaymentKind>, "over-fee", std::nullopt},
      {reread<catalog::CatalogKind>, "surgery_type\n", std::nullopt},
      {reread<catalog::TagColor>, "grey", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.read_as) << '"' << c.text << '"';
}

TEST(RegisterValues, BoundsAcceptTheirEndsAndRefuseOneBeyond) {
  const auto money = [](std::int64_t cents) {
    const auto made = Money::from_cents(cents);
    // Accepted values are also read back, so a factory that took the input but stored another
    // number would fail.
    if (made) {
      EXPECT_EQ(made->cents(), cents);
    }
    return made ? std::nullopt : std::optional(made.error());
  };
  const auto minutes = [](std::int64_t m) {
    const auto made = SurgeryDuration::from_minutes(m);
    if (made) {
      EXPECT_EQ(made->minutes(), m);
    }
    return made ? std::nullopt : std::optional(made.error());
  };
  const auto delay = [](std::int64_t days) {
    const auto made = PaymentDelay::from_days(days);
    return made ? std::nullopt : std::optional(made.error());
  };
  const auto day = [](std::string_view text) {
    // Each date goes through both functions, which must agree: the result holds a value exactly
    // when the predicate is true.
    const auto checked = values::require_supported_date(date(text));
    EXPECT_EQ(checked.has_value(), values::is_supported_date(date(text)));
    return checked ? std::nullopt : std::optional(checked.error());
  };
  // Each pair is the error obtained and the error expected, with nullopt for accepted input. The
  // row with 65,536 + 60 minutes guards the narrowing to 16 bits: cut down before the range check,
  // it would become 60 and pass as one hour.
  const std::pair<std::optional<DomainError>, std::optional<DomainError>> cases[] = {
      {money(-1), DomainError::InvalidAmount},
      {money(0), std::nullopt},
      {money(100'000'000), std::nullopt},
      {money(100'000'001), DomainError::InvalidAmount},
      {money(INT64_MIN), DomainError::InvalidAmount},
      {minutes(0), DomainError::InvalidDuration},
      {minutes(1), std::nullopt},
      {minutes(1440), std::nullopt},
      {minutes(1441), DomainError::InvalidDuration},
      {minutes(65'536 + 60), DomainError::InvalidDuration},
      {delay(-1), DomainError::InvalidPaymentDelay},
      {delay(0), std::nullopt},
      {delay(365), std::nullopt},
      {delay(366), DomainError::InvalidPaymentDelay},
      {day("1899-12-31"), DomainError::InvalidDate},
      {day("1900-01-01"), std::nullopt},
      {day("2100-12-31"), std::nullopt},
      {day("2101-01-01"), DomainError::InvalidDate},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;

  // `message` returns a C string, so the expected text is a std::string to compare characters and
  // not pointers.
  EXPECT_EQ(message(DomainError::InvalidAmount), std::string("the amount must be between 0 and 1,000,000 €"));
  EXPECT_EQ(PaymentDelay().days(), 15);
}

// With the default of 15 days from 1 March, 15 March is 14 days on and still within the delay,
// while 16 March is 15 days on and over. A delay of 0 is over on the start date.
TEST(RegisterValues, PaymentDelayRunsOutOnItsLastDay) {
  const auto start = date("2025-03-01");
  EXPECT_FALSE(PaymentDelay().is_over(start, date("2025-03-15")));
  EXPECT_TRUE(PaymentDelay().is_over(start, date("2025-03-16")));
  EXPECT_TRUE(PaymentDelay::from_days(0)->is_over(start, start));
  // An end before the start gives a negative count, here -28 days, which must stay below every
  // delay. Treated as unsigned it would be huge and count as over.
  for (const std::int64_t days : {1, 15, 365}) {
    EXPECT_FALSE(PaymentDelay::from_days(days)->is_over(start, date("2025-02-01"))) << days;
  }
  // The tightest case: -1 day against a delay of 0.
  EXPECT_FALSE(PaymentDelay::from_days(0)->is_over(start, date("2025-02-28")));
}

}  // namespace
}  // namespace procedure_log::domain
