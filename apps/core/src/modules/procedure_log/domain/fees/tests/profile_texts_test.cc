/*
 * Checks the stored text forms of the billing profile, the redevance schedule and the OPTAM
 * engagement, and the questions asked of them once decoded. Most tables decode a text, encode the
 * result and compare it with one canonical spelling, so a single row covers reading, ordering and
 * writing; none stands for a refusal. Separate calls to create() check which error is given, which
 * the decode tables do not look at. The remaining tests cover rounding and the rate in force on a
 * day or over a period.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "modules/procedure_log/domain/fees/engagement.h"
#include "modules/procedure_log/domain/fees/profile.h"
#include "modules/procedure_log/domain/fees/redevance.h"
#include "testing/result_matchers.h"

namespace procedure_log::domain {
namespace {

using calendar::CalendarDate;
using engagement::EngagementRates;
using engagement::OptamEngagement;
using profile::BillingProfile;
using profile::PracticeOption;
using profile::Sector;
using profile::Specialty;
using redevance::RateSpan;
using redevance::Redevance;
using redevance::RedevanceSchedule;

// The text must be a real date. 1899-12-31 and 2101-01-01 qualify: they parse here and are refused
// only later, by create() of the schedule or engagement.
CalendarDate date(std::string_view text) { return CalendarDate::parse(text).value(); }
// Takes at most 10000 basis points (100 %); from_basis_points gives none above that, leaving
// value() nothing to return.
Redevance rate(std::uint16_t basis_points) { return Redevance::from_basis_points(basis_points).value(); }

// `count` dated words from 2024-01-01 on, each made by `word`.
std::string dated_words(std::size_t count, std::string_view suffix) {
  // Each word brings its own leading space, so the result can follow a base rate such as "0"
  // directly. The days rise one by one, so no date repeats and the text is already in the order
  // encode() writes.
  std::string text;
  auto day = date("2024-01-01");
  for (std::size_t i = 0; i < count; ++i) {
    text += " " + day.to_string() + std::string(suffix);
    day = day.next_day().value();
  }
  return text;
}

// "optam_aco" is a second spelling accepted on reading only: it gives optam_co, which is written
// as "optam_co". Texts with the old spelling therefore change when encoded again.
TEST(BillingProfile, CodesReadAndWrite) {
  EXPECT_EQ(from_code<PracticeOption>("optam_aco"), PracticeOption::optam_co);
  EXPECT_EQ(code(PracticeOption::optam_co), "optam_co");
  EXPECT_EQ(from_code<PracticeOption>("optam_co"), PracticeOption::optam_co);
  EXPECT_EQ(from_code<PracticeOption>("OPTAM"), std::nullopt);
  EXPECT_EQ(from_code<Specialty>("general_practice"), Specialty::general_practice);
  EXPECT_EQ(from_code<Sector>("sector_1_permanent_overfee"), Sector::sector_1_permanent_overfee);
  EXPECT_EQ(from_code<Sector>("sector 1"), std::nullopt);
}

// A profile is exactly three words: specialty, sector, option. Known words are not enough, as the
// combination must be allowed too: "pediatrics sector_2 optam_co" is refused although each word is
// a valid code. Any Unicode white space separates words, and encoding puts single spaces back.
TEST(BillingProfile, DecodesCodesAtAnySpacingButNotOtherCase) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"surgery_obstetrics sector_2 optam_co", "surgery_obstetrics sector_2 optam_co"},
      {"anesthesia sector_1 optam_aco", "anesthesia sector_1 optam_co"},
      {"pediatrics sector_2 optam_co", std::nullopt},
      {"other not_contracted optam", std::nullopt},
      {"anesthesia not_contracted optam_co", std::nullopt},
      {"other not_contracted none", "other not_contracted none"},
      {"  surgery_obstetrics\tsector_2   optam\n", "surgery_obstetrics sector_2 optam"},
      {"\u2003general_practice\u00a0sector_1 none\u2028", "general_practice sector_1 none"},
      {"Surgery_obstetrics sector_2 optam", std::nullopt},
      {"surgery_obstetrics sector_2", std::nullopt},
      {"surgery_obstetrics sector_2 optam none", std::nullopt},
      {"surgery_obstetrics sector_2 optam_co_", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, encoded] : cases) {
    const auto decoded = BillingProfile::decode(text);
    EXPECT_EQ(decoded ? std::optional(decoded->encode()) : std::nullopt, encoded) << '"' << text << '"';
  }

  // Walks every combination of the three enums by index, which relies on their values running from
  // 0 without gaps. A combination is either refused with the one expected error or survives a trip
  // through its text. The total catches a rule that becomes looser or stricter, and a new
  // enumerator may change it.
  std::size_t allowed = 0;
  for (std::size_t s = 0; s < value_count<Specialty>; ++s) {
    for (std::size_t c = 0; c < value_count<Sector>; ++c) {
      for (std::size_t o = 0; o < value_count<PracticeOption>; ++o) {
        const auto made = BillingProfile::create(Specialty(s), Sector(c), PracticeOption(o));
        if (!made) {
          EXPECT_EQ(made.error(), DomainError::UnsupportedBillingProfile);
          continue;
        }
        ++allowed;
        EXPECT_EQ(BillingProfile::decode(made->encode()), *made);
      }
    }
  }
  // 20 with no option, 15 with OPTAM, 6 with OPTAM-CO.
  EXPECT_EQ(allowed, 41u);
}

// Halves round towards positive infinity, not away from zero: 5000 basis points of 3 is 1.5 and
// gives 2, while of -3 it is -1.5 and gives -1. 1250 of 12345 is 1543.125 and gives 1543.
TEST(Redevance, ParsesCanonicalRatesAndRoundsHalfUp) {
  const std::pair<std::string_view, std::optional<std::uint16_t>> texts[] = {
      {"0", 0},
      {"10000", 10000},
      {"250", 250},
      {"10001", std::nullopt},
      {"+250", std::nullopt},
      {"0250", std::nullopt},
      {"-0", std::nullopt},
      {" 250", std::nullopt},
      {"", std::nullopt},
      {"65536", std::nullopt},
  };
  for (const auto& [text, value] : texts) {
    const auto parsed = Redevance::parse(text);
    EXPECT_EQ(parsed ? std::optional(parsed->basis_points()) : std::nullopt, value) << text;
  }
  // At these limits the product of amount and basis points no longer fits 64 bits, although the
  // fee itself does. The rows fail if the multiplication is done in 64 bits.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const std::tuple<std::uint16_t, std::int64_t, std::int64_t> amounts[] = {
      {5000, 3, 2},          {1250, 12345, 1543},
      {10000, 12345, 12345}, {0, 12345, 0},
      {5000, 1, 1},          {10000, 100'000'000, 100'000'000},
      {10000, kMax, kMax},   {9999, kMax, 9222449699651090329},
      {10000, kMin, kMin},   {5000, -3, -1},
      {5000, -1, 0},
  };
  for (const auto& [basis_points, amount, fee] : amounts) {
    EXPECT_EQ(rate(basis_points).of(amount), fee) << basis_points << " on " << amount;
  }
  EXPECT_EQ(Redevance::from_basis_points(10001), std::nullopt);
}

// A schedule text is a base rate followed by up to 24 dated changes, in any order; encoding sorts
// them by date. The base is required, so blank text is refused. Years 1900 and 2100 are the
// outermost accepted, and a date must be written in full, so "2024-1-01" fails.
TEST(RedevanceSchedule, StoredTexts) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"1500", "1500"},
      {"1000 2024-01-01:1200 2023-06-01:900", "1000 2023-06-01:900 2024-01-01:1200"},
      {"  1000\t2024-01-01:1200 \n", "1000 2024-01-01:1200"},
      {"0" + dated_words(24, ":5"), "0" + dated_words(24, ":5")},
      {"0" + dated_words(25, ":5"), std::nullopt},
      {"0 2024-01-01:10 2024-01-01:20", std::nullopt},
      {"0 1899-12-31:10", std::nullopt},
      {"0 2101-01-01:10", std::nullopt},
      {"0 1900-01-01:10 2100-12-31:20", "0 1900-01-01:10 2100-12-31:20"},
      {"0 2024-1-01:10", std::nullopt},
      {"0 2024-02-30:10", std::nullopt},
      {"0 2024-01-01", std::nullopt},
      {"0 2024-01-01:10:20", std::nullopt},
      {"0 2024-01-01:010", std::nullopt},
      {"0 2024-01-01:10001", std::nullopt},
      {"0 :10", std::nullopt},
      {"10001", std::nullopt},
      {"x 2024-01-01:10", std::nullopt},
      {"", std::nullopt},
      {" \t", std::nullopt},
  };
  for (const auto& [text, encoded] : cases) {
    const auto decoded = RedevanceSchedule::decode(text);
    EXPECT_EQ(decoded ? std::optional(decoded->encode()) : std::nullopt, encoded) << '"' << text << '"';
  }
  // A schedule built without a text has base rate 0 and no changes.
  EXPECT_EQ(RedevanceSchedule().encode(), "0");

  using redevance::Change;
  // The error tells the causes apart: a year out of range is InvalidDate, a repeated date is
  // InvalidRedevance even when the rates differ.
  EXPECT_THAT(RedevanceSchedule::create(rate(0), {Change(date("1899-12-31"), rate(1))}),
              IsError(DomainError::InvalidDate));
  EXPECT_THAT(RedevanceSchedule::create(
                  rate(0), {Change(date("2024-01-01"), rate(1)), Change(date("2024-01-01"), rate(2))}),
              IsError(DomainError::InvalidRedevance));
  // The first failing change decides.
  EXPECT_THAT(RedevanceSchedule::create(
                  rate(0), {Change(date("2024-01-01"), rate(1)), Change(date("2024-01-01"), rate(2)),
                            Change(date("2101-01-01"), rate(2))}),
              IsError(DomainError::InvalidRedevance));
}

// A change applies from its own day on, so 29 February still has 1000 and 1 March has 1500. A span
// covers both its end days and reports the lowest and highest rate met between them.
TEST(RedevanceSchedule, RateOnADayAndOverAPeriod) {
  const auto schedule = RedevanceSchedule::decode("1000 2024-03-01:1500").value();
  const auto span = [&](std::string_view first, std::string_view last) {
    const auto s = schedule.span(date(first), date(last));
    return std::to_string(s.low.basis_points()) + "-" + std::to_string(s.high.basis_points());
  };
  EXPECT_EQ(schedule.rate_on(date("2024-02-29")).basis_points(), 1000);
  EXPECT_EQ(schedule.rate_on(date("2024-03-01")).basis_points(), 1500);
  EXPECT_EQ(span("2024-02-01", "2024-03-31"), "1000-1500");
  EXPECT_EQ(span("2024-03-01", "2024-03-31"), "1500-1500");
  EXPECT_EQ(span("2024-01-01", "2024-02-29"), "1000-1000");
  // With the last day before the first, the span falls back to the rate on the first day, here
  // 1500 for 5 March.
  EXPECT_EQ(span("2024-03-05", "2024-01-01"), "1500-1500");

  // The lowest rate need not come first: 31 December has 800 and 1 January has 300, giving 300 to
  // 800. The 900 starts one day after the period and must stay out.
  const auto year_end = RedevanceSchedule::decode("800 2025-01-01:300 2025-01-02:900").value();
  const auto across = year_end.span(date("2024-12-31"), date("2025-01-01"));
  EXPECT_EQ(across, (RateSpan{rate(300), rate(800)}));
  // The period ends on the last date the type can hold, so the search must not depend on a
  // following day.
  EXPECT_EQ(year_end.span(CalendarDate::max(), CalendarDate::max()), (RateSpan{rate(900), rate(900)}));
  // including() moves a bound only when the rate lies outside the span: 900 lifts the upper bound
  // from 800, while 500 changes nothing.
  EXPECT_EQ((RateSpan{rate(300), rate(800)}).including(rate(900)), (RateSpan{rate(300), rate(900)}));
  EXPECT_EQ((RateSpan{rate(300), rate(800)}).including(rate(500)), (RateSpan{rate(300), rate(800)}));
}

// Unlike a schedule, an engagement has no base value, so blank text is valid and means no steps.
// Each word is a date and two rates split by a slash, both required and each at most 10000. Steps
// may come in any order, but a date may appear once only. The 24-step row drops the leading space
// of dated_words because encode() writes none.
TEST(OptamEngagement, StoredTexts) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"2024-01-01:10000/10000", "2024-01-01:10000/10000"},
      {"2025-01-01:800/7000  2024-01-01:1000/6000", "2024-01-01:1000/6000 2025-01-01:800/7000"},
      {"2024-01-01:10001/0", std::nullopt},
      {"2024-01-01:0/10001", std::nullopt},
      {"2024-01-01:010/0", std::nullopt},
      {"2024-01-01:+1/0", std::nullopt},
      {"2024-01-01:1000", std::nullopt},
      {"2024-01-01", std::nullopt},
      {"2024-01-01:1/2/3", std::nullopt},
      {"2024-01-01:/2", std::nullopt},
      {"2024-01-01:1/0 2024-01-01:2/0", std::nullopt},
      {"1899-06-01:1/0", std::nullopt},
      {"2101-01-01:1/0", std::nullopt},
      {"2024-1-01:1/0", std::nullopt},
      {dated_words(24, ":1/2").substr(1), dated_words(24, ":1/2").substr(1)},
      {dated_words(25, ":1/2"), std::nullopt},
  };
  for (const auto& [text, encoded] : cases) {
    const auto decoded = OptamEngagement::decode(text);
    EXPECT_EQ(decoded ? std::optional(decoded->encode()) : std::nullopt, encoded) << '"' << text << '"';
  }
  using engagement::Step;
  // As for schedules, a year out of range is InvalidDate; a rate above 10000 and a repeated date
  // share InvalidEngagement.
  EXPECT_THAT(OptamEngagement::create({Step(date("2101-01-01"), {1, 2})}), IsError(DomainError::InvalidDate));
  EXPECT_THAT(OptamEngagement::create({Step(date("2024-01-01"), {10001, 2})}),
              IsError(DomainError::InvalidEngagement));
  EXPECT_THAT(OptamEngagement::create({Step(date("2024-01-01"), {1, 2}), Step(date("2024-01-01"), {3, 4})}),
              IsError(DomainError::InvalidEngagement));
}

// The latest step dated on or before the day applies, and the last one has no end, so 2090 still
// uses the rates of 2025. Before the first step there are no rates at all, which is none rather
// than zero.
TEST(OptamEngagement, StepInForce) {
  const auto engagement = OptamEngagement::decode("2024-01-01:1000/6000 2025-01-01:800/7000").value();
  const EngagementRates first{1000, 6000}, second{800, 7000};
  EXPECT_EQ(engagement.rates_on(date("2023-12-31")), std::nullopt);
  EXPECT_EQ(engagement.rates_on(date("2024-01-01")), first);
  EXPECT_EQ(engagement.rates_on(date("2024-12-31")), first);
  EXPECT_EQ(engagement.rates_on(date("2025-01-01")), second);
  EXPECT_EQ(engagement.rates_on(date("2090-06-30")), second);
  EXPECT_EQ(OptamEngagement().rates_on(date("2024-01-01")), std::nullopt);
}

}  // namespace
}  // namespace procedure_log::domain
