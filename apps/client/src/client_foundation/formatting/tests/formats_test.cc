/*
 * Pins the exact French texts of AppFormats and the conversions between CalendarDate, QDate and
 * QDateTime. Integer formatters go through expectTable, which takes rows of input and expected
 * text; fractions and dates have checks of their own. Texts are compared as UTF-8 strings, so a
 * plain space in place of a no-break one fails a row. Two tests change process-wide state, Qt's
 * default locale and the TZ variable, and put it back at their end.
 */
#include "client_foundation/formatting/formats.h"

#include <gtest/gtest.h>

#include <QtCore/qdatetime.h>
#include <QtCore/qlocale.h>
#include <QtCore/qtimezone.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

namespace client {
namespace {

using calendar::CalendarDate;

// The minimum has no positive counterpart in int64, so a formatter that simply negates its input
// overflows on it.
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

// Dereferences the result of from_ymd unchecked, so pass only real dates: 30 February has no value
// to read.
CalendarDate day(int y, unsigned m, unsigned d) { return *CalendarDate::from_ymd(y, m, d); }

// Texts below spell special spaces as escapes: \u202F between thousands, \u00A0
// before units; a plain space is a plain space.
std::string text(const QString& s) { return s.toStdString(); }

struct IntCase {
  std::int64_t value;
  const char* expected;
};

// Uses EXPECT, so one wrong row does not hide the rows after it. Failures are reported at the line
// in this loop, which is why the message carries `what` and the input value.
void expectTable(const char* what, const std::function<QString(std::int64_t)>& format,
                 std::initializer_list<IntCase> cases) {
  for (const IntCase& c : cases) {
    EXPECT_EQ(text(format(c.value)), c.expected) << what << "(" << c.value << ")";
  }
}

// The cents appear only when the remainder by 100 is not zero: 150000 leaves 0, 123456 leaves 56.
// For -1 the euro part is 0 and has no sign of its own, so the minus must come from the whole
// amount. 9007199254740993 is 2^53 + 1, which a double cannot hold; going through one would change
// the last cent.
TEST(AppFormats, Money) {
  const AppFormats f = AppFormats::of();
  expectTable("money", [&](std::int64_t v) { return f.money(v); },
              {
                  {150000, "1\u202F500\u00A0€"},
                  {123456, "1\u202F234,56\u00A0€"},
                  {5, "0,05\u00A0€"},
                  {0, "0\u00A0€"},
                  {1, "0,01\u00A0€"},
                  {-2550, "-25,50\u00A0€"},
                  {-2500, "-25\u00A0€"},
                  {-1, "-0,01\u00A0€"},
                  // Exact at the ends of int64, past 2^53 cents.
                  {kMax, "92\u202F233\u202F720\u202F368\u202F547\u202F758,07\u00A0€"},
                  {kMin, "-92\u202F233\u202F720\u202F368\u202F547\u202F758,08\u00A0€"},
                  {9007199254740993, "90\u202F071\u202F992\u202F547\u202F409,93\u00A0€"},
              });
  expectTable("exactMoney", [&](std::int64_t v) { return f.exactMoney(v); },
              {
                  {150000, "1\u202F500,00\u00A0€"},
                  {0, "0,00\u00A0€"},
                  {-5, "-0,05\u00A0€"},
              });
}

// Rounding comes before the final choice of unit: 99'950 cents are 999,50 €, which round to 1 000
// and so become 1 k. Below 10 in its unit a value keeps at most two significant digits (555 gives
// 5,6), and from 10 on it is whole. Bn is the last unit, so larger amounts stay in it with grouped
// thousands: the maximum is about 92 233,72 Bn and shows as 92 234.
TEST(AppFormats, CompactMoney) {
  const AppFormats f = AppFormats::of();
  expectTable("compactMoney", [&](std::int64_t v) { return f.compactMoney(v); },
              {
                  {1'200'000, "12\u00A0k\u00A0€"},
                  {0, "0\u00A0€"},
                  {5, "0,05\u00A0€"},
                  {50, "0,5\u00A0€"},
                  {555, "5,6\u00A0€"},
                  {99'900, "999\u00A0€"},
                  {99'950, "1\u00A0k\u00A0€"},  // 999,50 € rounds to 1 000 €
                  {123'456, "1,2\u00A0k\u00A0€"},
                  {125'000, "1,3\u00A0k\u00A0€"},  // half away from zero
                  {-125'000, "-1,3\u00A0k\u00A0€"},
                  {996'000, "10\u00A0k\u00A0€"},    // 9,96 k reaches 10 k
                  {99'999'900, "1\u00A0M\u00A0€"},  // 999 999 € takes the next unit
                  {150'000'000, "1,5\u00A0M\u00A0€"},
                  {300'000'000'000, "3\u00A0Md\u00A0€"},
                  {200'000'000'000'000, "2\u00A0Bn\u00A0€"},
                  {kMax, "92\u202F234\u00A0Bn\u00A0€"},
                  {kMin, "-92\u202F234\u00A0Bn\u00A0€"},
              });
}

TEST(AppFormats, Numbers) {
  const AppFormats f = AppFormats::of();
  expectTable("count", [&](std::int64_t v) { return f.count(v); },
              {{12345, "12\u202F345"},
               {0, "0"},
               {999, "999"},
               {1000, "1\u202F000"},
               {-1234, "-1\u202F234"},
               {kMin, "-9\u202F223\u202F372\u202F036\u202F854\u202F775\u202F808"}});
  // Trailing zeros of the two decimals are dropped, but a zero before a digit stays: 1550 is 15,50
  // and shows as 15,5, while 5 is 0,05.
  expectTable("basisPoints", [&](std::int64_t v) { return f.basisPoints(v); },
              {{1500, "15\u00A0%"},
               {1550, "15,5\u00A0%"},
               {1555, "15,55\u00A0%"},
               {5, "0,05\u00A0%"},
               {0, "0\u00A0%"},
               {10000, "100\u00A0%"},
               {10, "0,1\u00A0%"},
               {-1550, "-15,5\u00A0%"}});
  expectTable(
      "rate", [&](std::int64_t v) { return f.rate(v); },
      {{1000, "100\u00A0%"}, {500, "50\u00A0%"}, {755, "75,5\u00A0%"}, {1, "0,1\u00A0%"}, {0, "0\u00A0%"}});
  // Hundredths round to tenths, half away from zero: 1245 is 124,5 tenths, hence 12,5, and 1244
  // gives 12,4. A value that rounds to zero loses its minus, as -4 shows.
  expectTable("pointsValue", [&](std::int64_t v) { return f.pointsValue(v); },
              {{1250, "12,5"},
               {1200, "12"},
               {1245, "12,5"},
               {1244, "12,4"},
               {0, "0"},
               {4, "0"},
               {-4, "0"},
               {-1245, "-12,5"},
               {123456, "1\u202F234,6"}});
  // Equal bounds collapse to one rate. In a real span the spaces around "à" are plain, unlike
  // those before "%".
  EXPECT_EQ(text(f.rateSpan(1500, 1500)), "15\u00A0%");
  EXPECT_EQ(text(f.rateSpan(1500, 2000)), "15\u00A0% à 20\u00A0%");
}

// The two methods write a minus differently: percent uses the ASCII hyphen, signedPercent U+2212.
// signedPercent takes its sign from the fraction before rounding, so -0.001 keeps a minus in front
// of 0 while percent drops it; negative zero has no sign in either. NaN and the infinities come
// without a percent sign.
TEST(AppFormats, Percent) {
  const AppFormats f = AppFormats::of();
  struct Case {
    double value;
    const char* percent;
    const char* signed_percent;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The double nearest 0.145 lies just below it, so rounding must work on the short decimal form
  // to reach 15. 1e20 becomes 10^22 percent, beyond int64, so the digits cannot come from an
  // integer conversion.
  for (const Case& c : std::initializer_list<Case>{
           {0.25, "25\u00A0%", "+25\u00A0%"},
           {0.145, "15\u00A0%", "+15\u00A0%"},  // on 0.145, not on 0.14499…
           {0.144, "14\u00A0%", "+14\u00A0%"},
           {0.005, "1\u00A0%", "+1\u00A0%"},
           {0.05, "5\u00A0%", "+5\u00A0%"},
           {-0.05, "-5\u00A0%", "\u22125\u00A0%"},
           {0.0, "0\u00A0%", "0\u00A0%"},
           {-0.0, "0\u00A0%", "0\u00A0%"},
           {-0.001, "0\u00A0%", "\u22120\u00A0%"},
           {12.5, "1\u202F250\u00A0%", "+1\u202F250\u00A0%"},
           {1e20, "10\u202F000\u202F000\u202F000\u202F000\u202F000\u202F000\u202F000\u00A0%",
            "+10\u202F000\u202F000\u202F000\u202F000\u202F000\u202F000\u202F000\u00A0%"},
           {nan, "NaN", "NaN"},
           {inf, "∞", "+∞"},
           {-inf, "-∞", "\u2212∞"},
       }) {
    EXPECT_EQ(text(f.percent(c.value)), c.percent) << c.value;
    EXPECT_EQ(text(f.signedPercent(c.value)), c.signed_percent) << c.value;
  }
}

// Minutes after the hour are padded to two digits (61 gives 01) and left out when zero. Hours
// never turn into days, so 1440 stays 24 h, and they are grouped like other numbers: 3 600 007
// minutes are 60 000 h and 7 minutes.
TEST(AppFormats, Durations) {
  const AppFormats f = AppFormats::of();
  expectTable("duration", [&](std::int64_t v) { return f.duration(v); },
              {{0, "0\u00A0min"},
               {45, "45\u00A0min"},
               {59, "59\u00A0min"},
               {60, "1\u00A0h"},
               {61, "1\u00A0h\u00A001"},
               {65, "1\u00A0h\u00A005"},
               {90, "1\u00A0h\u00A030"},
               {120, "2\u00A0h"},
               {1440, "24\u00A0h"},
               {60'000 * 60 + 7, "60\u202F000\u00A0h\u00A007"}});
}

TEST(AppFormats, Dates) {
  const AppFormats f = AppFormats::of();
  EXPECT_EQ(text(f.date(day(2025, 1, 3))), "03/01/2025");
  // The year is padded to four digits, so year 5 reads 0005.
  EXPECT_EQ(text(f.date(day(5, 12, 31))), "31/12/0005");
  EXPECT_EQ(text(f.mediumDate(day(2025, 1, 3))), "3 janv. 2025");
  EXPECT_EQ(text(f.mediumDate(QDate(2025, 8, 15))), "15 août 2025");
  EXPECT_EQ(text(f.mediumDate(QDateTime(QDate(2025, 2, 1), QTime(23, 59)))), "1 févr. 2025");
  EXPECT_EQ(text(f.dateTime(QDateTime(QDate(2025, 1, 3), QTime(14, 5)))), "3 janv. 2025 14:05");
  EXPECT_EQ(text(f.dateTime(QDateTime(QDate(2025, 1, 3), QTime(0, 0)))), "3 janv. 2025 00:00");
  EXPECT_EQ(text(f.range({{2025, 1, 3}, {2025, 1, 9}})), "3 janv. 2025 \u2013 9 janv. 2025");
  // A one-day range still writes both ends, unlike rateSpan with equal bounds.
  EXPECT_EQ(text(f.range({{2025, 1, 3}, {2025, 1, 3}})), "3 janv. 2025 \u2013 3 janv. 2025");

  // Mars, mai, juin and août are written in full and so take no full stop.
  const char* months[] = {"janv.", "févr.", "mars",  "avr.", "mai",  "juin",
                          "juil.", "août",  "sept.", "oct.", "nov.", "déc."};
  for (unsigned m = 1; m <= 12; ++m) {
    EXPECT_EQ(text(f.shortBucket(day(2025, m, 1), api::Granularity::month)), months[m - 1]);
    EXPECT_EQ(text(f.bucket(day(2025, m, 1), api::Granularity::month)), std::string(months[m - 1]) + " 2025");
  }

  using G = api::Granularity;
  // Day and week buckets leave out the year, month and quarter buckets carry it.
  EXPECT_EQ(text(f.bucket(day(2025, 1, 3), G::day)), "3 janv.");
  EXPECT_EQ(text(f.bucket(day(2025, 1, 3), G::week)), "Sem. du 3 janv.");
  EXPECT_EQ(text(f.bucket(day(2025, 1, 1), G::quarter)), "T1 2025");
  // October is the first month of the fourth quarter: (10 - 1) / 3 + 1 = 4.
  EXPECT_EQ(text(f.bucket(day(2025, 10, 1), G::quarter)), "T4 2025");
  EXPECT_EQ(text(f.shortBucket(day(2025, 1, 3), G::day)), "03/01");
  EXPECT_EQ(text(f.shortBucket(day(2025, 12, 29), G::week)), "29/12");
  EXPECT_EQ(text(f.shortBucket(day(2025, 4, 1), G::quarter)), "T2 2025");
  EXPECT_EQ(text(f.shortBucket(day(2025, 4, 1), std::nullopt)), "");
}

TEST(AppFormats, AccountingPeriods) {
  const AppFormats f = AppFormats::of();
  using A = api::AccountingGrouping;
  EXPECT_EQ(text(f.accountingPeriod(day(2025, 1, 1), day(2025, 12, 31), A::year)), "2025");
  // The month name is full and capitalised here, and the capital must also work where lower-case
  // letters after it are accented, as in Août.
  EXPECT_EQ(text(f.accountingPeriod(day(2025, 1, 1), day(2025, 1, 31), A::month)), "Janvier 2025");
  EXPECT_EQ(text(f.accountingPeriod(day(2025, 8, 1), day(2025, 8, 31), A::month)), "Août 2025");
  // The four shapes of a week: one day, one month, two months, two years.
  EXPECT_EQ(text(f.accountingPeriod(day(2025, 1, 6), day(2025, 1, 6), A::week)), "6 janv. 2025");
  // What both ends share is written once, after the last day: here month and year, in the next
  // case only the year, and across New Year nothing.
  EXPECT_EQ(text(f.accountingPeriod(day(2025, 1, 6), day(2025, 1, 12), A::week)),
            "Semaine du 6 au 12 janv. 2025");
  EXPECT_EQ(text(f.accountingPeriod(day(2025, 1, 27), day(2025, 2, 2), A::week)),
            "Semaine du 27 janv. au 2 févr. 2025");
  EXPECT_EQ(text(f.accountingPeriod(day(2025, 12, 29), day(2026, 1, 4), A::week)),
            "Semaine du 29 déc. 2025 au 4 janv. 2026");
}

TEST(AppFormats, SameTextsUnderAnotherSystemLocale) {
  // The test main runs under a German system locale; make Qt's default German too.
  const QLocale previous;
  // German groups thousands with a full stop, so a formatter that asked the default QLocale would
  // fail the checks below.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const AppFormats f = AppFormats::of();
  EXPECT_EQ(text(f.money(123456)), "1\u202F234,56\u00A0€");
  EXPECT_EQ(text(f.count(12345)), "12\u202F345");
  EXPECT_EQ(text(f.percent(0.25)), "25\u00A0%");
  EXPECT_EQ(text(f.mediumDate(day(2025, 3, 1))), "1 mars 2025");
  EXPECT_EQ(text(f.dateTime(QDateTime(QDate(2025, 1, 3), QTime(14, 5)))), "3 janv. 2025 14:05");
  QLocale::setDefault(previous);
}

// Local midnight must lead back to the same calendar day. If the missing midnight were resolved
// backwards, 4 November would come back as 3 November.
TEST(CalendarDateConversion, RoundTripsEveryDayWhereDstStartsAtMidnight) {
  // In São Paulo the clocks jumped from 00:00 to 01:00 on 4 November 2018: that day
  // has no midnight.
  const QByteArray previous = qgetenv("TZ");
  qputenv("TZ", "America/Sao_Paulo");
  // Makes the C library read TZ again; changing the variable alone may leave the old zone in use.
  tzset();
  const QDateTime jump = CalendarDateConversion::toDateTime(day(2018, 11, 4));
  EXPECT_EQ(jump.date(), QDate(2018, 11, 4));
  EXPECT_EQ(jump.time(), QTime(1, 0));
  // Steps through all 365 days of 2018, so both clock changes of that year are crossed. The last
  // step computes 1 January 2019, which ends the loop.
  for (CalendarDate d = day(2018, 1, 1); d <= day(2018, 12, 31); d = *d.next_day()) {
    const auto back = calendarDateOf(CalendarDateConversion::toDateTime(d));
    ASSERT_TRUE(back.has_value()) << d;
    EXPECT_EQ(*back, d);
  }
  // qgetenv returns an empty array for an unset variable, so TZ is removed then: an empty TZ would
  // not mean the system's zone.
  if (previous.isEmpty()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", previous);
  }
  tzset();
}

TEST(CalendarDateConversion, IsoAndLimits) {
  EXPECT_EQ(text(CalendarDateConversion::iso(day(2025, 1, 3))), "2025-01-03");
  EXPECT_EQ(text(CalendarDateConversion::iso(day(5, 1, 3))), "0005-01-03");
  EXPECT_EQ(calendarDateOf(QDate(2024, 2, 29)), day(2024, 2, 29));
  // The year after the upper limit, a year before 0 and a null QDate each give no value instead of
  // a clamped date.
  EXPECT_FALSE(calendarDateOf(QDate(10000, 1, 1)).has_value());
  EXPECT_FALSE(calendarDateOf(QDate(-1, 1, 1)).has_value());
  EXPECT_FALSE(calendarDateOf(QDate()).has_value());
}

}  // namespace
}  // namespace client
