/*
 * Builds the French display text for amounts, counts, rates, durations and dates. Integer inputs
 * are split with division and remainder on an unsigned magnitude, with the sign added separately,
 * so no floating point touches them. Only percentages given as a double go through roundShortest,
 * which rounds on decimal digits. Dates from the different calendar types are first reduced to
 * Ymd, and the shared builders append their parts to a QString. Wording around the values, such as
 * week or quarter labels, comes from the localized messages.
 */
#include "client_foundation/formatting/formats.h"

#include <QtCore/qdatetime.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "l10n/generated/app_localizations.h"

namespace client {
namespace {

// Both spaces forbid a line break, so a number can't be split between its groups or parted from
// its unit.
constexpr char16_t kGroup = u'\u202F';
constexpr char16_t kNoBreak = u'\u00A0';

// French CLDR month names: abbreviated (also stand-alone) and full.
constexpr std::array<const char16_t*, 12> kShortMonths = {u"janv.", u"févr.", u"mars",  u"avr.",
                                                          u"mai",   u"juin",  u"juil.", u"août",
                                                          u"sept.", u"oct.",  u"nov.",  u"déc."};
constexpr std::array<const char16_t*, 12> kLongMonths = {u"janvier",   u"février", u"mars",     u"avril",
                                                         u"mai",       u"juin",    u"juillet",  u"août",
                                                         u"septembre", u"octobre", u"novembre", u"décembre"};

std::uint64_t magnitude(std::int64_t value) {
  // Two's complement negation in unsigned arithmetic: exact for INT64_MIN too.
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Appends decimal digits grouped by three with U+202F.
void appendGrouped(QString& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion always fits.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  const auto len = end - buf;
  for (auto i = 0; i < len; ++i) {
    // A separator goes in wherever the digits still to come are a multiple of three. For 1234567
    // that is before index 1 (six left) and index 4 (three left), giving 1 234 567.
    if (i > 0 && (len - i) % 3 == 0) out.append(QChar(kGroup));
    out.append(QLatin1Char(buf[i]));
  }
}

// Appends a string of ASCII digits grouped by three.
void appendGroupedDigits(QString& out, const std::string& digits) {
  // Works on text because a rounded double can have more digits than a 64-bit integer holds.
  const auto len = static_cast<std::ptrdiff_t>(digits.size());
  for (std::ptrdiff_t i = 0; i < len; ++i) {
    if (i > 0 && (len - i) % 3 == 0) out.append(QChar(kGroup));
    out.append(QLatin1Char(digits[static_cast<std::size_t>(i)]));
  }
}

// The width is a minimum, so longer numbers are never cut. Zeros are placed before the converted
// text, sign included: -5 at width 3 would read 0-5, so padding needs non-negative values.
void appendPadded(QString& out, std::int64_t value, int width) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  for (auto pad = width - (end - buf); pad > 0; --pad) out.append(QLatin1Char('0'));
  out.append(QLatin1String(buf, end - buf));
}

void appendNumber(QString& out, std::int64_t value) { appendPadded(out, value, 0); }

// "1 234,56 €" from cents with 0 or 2 decimals; the sign only on a non-zero amount.
QString moneyText(std::int64_t cents, bool decimals) {
  // For -123456 the magnitude is 123456, which splits into 1 234 and 56. Without decimals the
  // remainder is dropped, so that mode requires a whole number of euros, as money checks before
  // asking for it.
  const std::uint64_t mag = magnitude(cents);
  QString out;
  out.reserve(24);
  if (cents < 0) out.append(QLatin1Char('-'));
  appendGrouped(out, mag / 100);
  if (decimals) {
    out.append(QLatin1Char(','));
    appendPadded(out, static_cast<std::int64_t>(mag % 100), 2);
  }
  out.append(QChar(kNoBreak));
  out.append(QChar(u'€'));
  return out;
}

// |value| × 10^shift rounded half away from zero to `decimals` decimals, computed on
// the shortest decimal text of the value (0.145 is "0.145", not 0.14499…), so the
// result is the one a reader of that decimal expects. Answers integer and fraction
// digits.
struct Rounded {
  // Has no leading zeros, but is at least "0". The fraction keeps exactly the requested number of
  // digits and is empty when none are requested.
  std::string integer;
  std::string fraction;
  bool zero() const {
    return integer.find_first_not_of('0') == std::string::npos &&
           fraction.find_first_not_of('0') == std::string::npos;
  }
};

// Needs a finite value, since the parsing below relies on an exponent in the text. For 0.145 with
// shift 2 and no decimals, the text 1.45e-01 gives digits 145 and exponent -1, so point and keep
// are both 2. "14" is kept, the next digit is 5, and the result is 15.
Rounded roundShortest(double value, int shift, int decimals) {
  char buf[64];
  // With no precision given, to_chars writes the shortest text that reads back as the same double.
  // The digits after this step are therefore the ones a person would write.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string text(buf, res.ptr);
  const auto e = text.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  const int exponent = std::atoi(text.c_str() + e + 1);
  // Digits before the decimal point once shifted; may be zero or negative.
  const long point = static_cast<long>(exponent) + 1 + shift;
  // Counts the leading digits that survive. At 0 the first digit alone decides: 0.005 as a
  // percentage keeps nothing, sees a 5 and becomes 1. Below 0 the value is under a tenth of the
  // last shown place and rounds to zero.
  const long keep = point + decimals;
  std::string kept;
  bool round_up = false;
  if (keep >= 0) {
    for (long i = 0; i < keep; ++i) {
      // Zeros stand in once the shortest text runs out of digits: 2.0 as a percentage has the
      // single digit 2 but keeps three, giving 200.
      kept.push_back(i < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(i)] : '0');
    }
    round_up = keep < static_cast<long>(digits.size()) && digits[static_cast<std::size_t>(keep)] >= '5';
  }
  if (round_up) {
    // Carries through trailing nines. For 0.999 as a percentage, "99" turns into "00", the index
    // falls below zero and a leading 1 makes it "100". An empty kept string takes the same path
    // and becomes "1".
    auto i = static_cast<long>(kept.size()) - 1;
    for (; i >= 0 && kept[static_cast<std::size_t>(i)] == '9'; --i) kept[static_cast<std::size_t>(i)] = '0';
    if (i < 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  while (static_cast<long>(kept.size()) < decimals + 1) kept.insert(kept.begin(), '0');
  Rounded r;
  // The padding above guarantees at least one digit more than the decimals, so this length can't
  // wrap below zero.
  r.integer = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
  r.fraction = kept.substr(kept.size() - static_cast<std::size_t>(decimals));
  const auto first = r.integer.find_first_not_of('0');
  r.integer = first == std::string::npos ? "0" : r.integer.substr(first);
  return r;
}

// The percent text of |fraction| without sign: "25 %", "∞", "NaN".
QString unsignedPercent(double fraction, bool* zero) {
  *zero = false;
  QString out;
  // NaN and infinity must leave before roundShortest, which can't parse them. The zero flag stays
  // false for both.
  if (std::isnan(fraction)) return QStringLiteral("NaN");
  if (std::isinf(fraction)) return QStringLiteral("∞");
  const Rounded r = roundShortest(fraction, 2, 0);
  *zero = r.zero();
  appendGroupedDigits(out, r.integer);
  out.append(QChar(kNoBreak));
  out.append(QLatin1Char('%'));
  return out;
}

// "15,55 %" from a non-negative count of hundredths of a percent, with 0, 1 or 2
// decimals as the value needs.
void appendPercentHundredths(QString& out, std::uint64_t hundredths) {
  appendGrouped(out, hundredths / 100);
  const auto rest = hundredths % 100;
  if (rest != 0) {
    out.append(QLatin1Char(','));
    // 1550 gives 15,5 and 1555 gives 15,55. A remainder of 5 is padded instead, so 1505 reads
    // 15,05 and not 15,5.
    if (rest % 10 == 0) {
      appendNumber(out, static_cast<std::int64_t>(rest / 10));
    } else {
      appendPadded(out, static_cast<std::int64_t>(rest), 2);
    }
  }
  out.append(QChar(kNoBreak));
  out.append(QLatin1Char('%'));
}

// Day, month and year fields, shared by the CalendarDate and Qt overloads.
struct Ymd {
  std::int64_t year;
  int month;
  int day;
};

Ymd ymdOf(const calendar::CalendarDate& d) {
  return {d.year(), static_cast<int>(d.month()), static_cast<int>(d.day())};
}

Ymd ymdOf(const QDate& d) { return {d.year(), d.month(), d.day()}; }

// The core answers days that exist; the fields are shown as they come.
Ymd ymdOf(const api::CalendarDate& d) { return {d.year, static_cast<int>(d.month), static_cast<int>(d.day)}; }

// Requires a month from 1 to 12; the lookup has no range check.
const char16_t* shortMonth(int month) { return kShortMonths[static_cast<std::size_t>(month - 1)]; }

// "d MMM": "3 janv."
void appendDayMonth(QString& out, const Ymd& d) {
  appendNumber(out, d.day);
  out.append(QLatin1Char(' '));
  out.append(QStringView(shortMonth(d.month)));
}

// "d MMM y": "3 janv. 2025"
QString mediumText(const Ymd& d) {
  QString out;
  out.reserve(16);
  appendDayMonth(out, d);
  out.append(QLatin1Char(' '));
  appendNumber(out, d.year);
  return out;
}

// "dd/MM": "03/01"
QString dayMonthNumeric(const Ymd& d) {
  QString out;
  appendPadded(out, d.day, 2);
  out.append(QLatin1Char('/'));
  appendPadded(out, d.month, 2);
  return out;
}

// "MMM y": "janv. 2025"
QString monthYear(const Ymd& d) {
  QString out = QString::fromUtf16(shortMonth(d.month));
  out.append(QLatin1Char(' '));
  appendNumber(out, d.year);
  return out;
}

}  // namespace

QDate CalendarDateConversion::toDate(const calendar::CalendarDate& date) {
  return QDate(date.year(), static_cast<int>(date.month()), static_cast<int>(date.day()));
}

QDateTime CalendarDateConversion::toDateTime(const calendar::CalendarDate& date) {
  // startOfDay, not QDateTime(date, QTime(0, 0)): where the clocks jump forward at
  // midnight, 00:00 does not exist and would land on the previous day.
  return toDate(date).startOfDay();
}

QString CalendarDateConversion::iso(const calendar::CalendarDate& date) {
  return QString::fromStdString(date.to_string());
}

std::optional<calendar::CalendarDate> calendarDateOf(const QDate& date) {
  // The year is tested against the calendar's bounds before from_ymd is called, so an invalid date
  // or an out-of-range year yields nullopt.
  if (!date.isValid() || date.year() < calendar::CalendarDate::min_year ||
      date.year() > calendar::CalendarDate::max_year) {
    return std::nullopt;
  }
  return calendar::CalendarDate::from_ymd(date.year(), static_cast<std::uint32_t>(date.month()),
                                          static_cast<std::uint32_t>(date.day()));
}

std::optional<calendar::CalendarDate> calendarDateOf(const QDateTime& date_time) {
  // Takes the calendar day in the value's own time zone, with no conversion.
  return calendarDateOf(date_time.date());
}

AppFormats AppFormats::of() { return AppFormats(AppLocalizations::fr()); }

// Cents appear only when there are some: 120000 gives 1 200 €, while 120050 gives 1 200,50 €.
QString AppFormats::money(std::int64_t cents) const { return moneyText(cents, cents % 100 != 0); }

QString AppFormats::exactMoney(std::int64_t cents) const { return moneyText(cents, true); }

QString AppFormats::compactMoney(std::int64_t cents) const {
  // Cents per unit: euros, thousands (k), millions (M), thousands of millions (Md),
  // millions of millions (Bn).
  static constexpr std::array<std::uint64_t, 5> kUnit = {100, 100'000, 100'000'000, 100'000'000'000,
                                                         100'000'000'000'000};
  // Runs parallel to kUnit: the same index picks the divisor and its suffix, so both tables must
  // change together.
  static constexpr std::array<const char*, 5> kSuffix = {"", "k", "M", "Md", "Bn"};
  const std::uint64_t mag = magnitude(cents);
  std::size_t unit = 0;
  while (unit + 1 < kUnit.size() && mag >= kUnit[unit + 1]) ++unit;

  // Two significant digits under 10 units, whole units from 10; a rounding that
  // reaches 1 000 units moves to the next unit.
  std::uint64_t whole = 0;
  std::uint64_t tenths = 0;      // of the unit, when under 10 units
  std::uint64_t hundredths = 0;  // of a euro, under 1 €
  bool small = false;
  if (mag < kUnit[0]) {
    small = true;
    hundredths = mag;  // at most two significant digits already
  } else if (mag < 10 * kUnit[unit]) {
    // Rounds to tenths of the unit, halves up. 123456 cents is in thousands with a tenth of 10000,
    // so 12 tenths remain and show as 1,2 k€. 995 cents rounds to 100 tenths, which the split
    // below turns into a plain 10 €.
    const std::uint64_t tenth = kUnit[unit] / 10;
    tenths = mag / tenth + (2 * (mag % tenth) >= tenth ? 1 : 0);
    whole = tenths / 10;
    tenths %= 10;
  } else {
    const std::uint64_t u = kUnit[unit];
    whole = mag / u + (2 * (mag % u) >= u ? 1 : 0);
    // 99950000 cents is 999.5 thousand and rounds to 1000, so it is shown as 1 M€. The largest
    // unit has no successor and keeps its grouped thousands.
    if (whole >= 1000 && unit + 1 < kUnit.size()) {
      ++unit;
      whole = 1;
    }
  }
  QString out;
  const bool is_zero = small ? hundredths == 0 : (whole == 0 && tenths == 0);
  if (cents < 0 && !is_zero) out.append(QLatin1Char('-'));
  if (small) {
    // Amounts under one euro keep their exact cents: 5 gives 0,05, 50 gives 0,5 and 0 gives a bare
    // 0.
    out.append(QLatin1Char('0'));
    if (hundredths != 0) {
      out.append(QLatin1Char(','));
      if (hundredths % 10 == 0) {
        appendNumber(out, static_cast<std::int64_t>(hundredths / 10));
      } else {
        appendPadded(out, static_cast<std::int64_t>(hundredths), 2);
      }
    }
  } else {
    appendGrouped(out, whole);
    if (tenths != 0) {
      out.append(QLatin1Char(','));
      appendNumber(out, static_cast<std::int64_t>(tenths));
    }
  }
  out.append(QChar(kNoBreak));
  // Plain euros have no suffix, so the second space is added only from thousands upward.
  if (unit > 0) {
    out.append(QLatin1String(kSuffix[unit]));
    out.append(QChar(kNoBreak));
  }
  out.append(QChar(u'€'));
  return out;
}

QString AppFormats::count(std::int64_t value) const {
  QString out;
  if (value < 0) out.append(QLatin1Char('-'));
  appendGrouped(out, magnitude(value));
  return out;
}

QString AppFormats::percent(double fraction) const {
  bool zero = false;
  const QString text = unsignedPercent(fraction, &zero);
  // The sign bit is also set for -0.0 and can be set on NaN, hence the extra tests. A negative
  // that rounds away loses its sign: -0.001 reads 0 %.
  if (std::signbit(fraction) && !std::isnan(fraction) && !zero) return QLatin1Char('-') + text;
  return text;
}

QString AppFormats::signedPercent(double fraction) const {
  bool zero = false;
  const QString text = unsignedPercent(fraction, &zero);
  if (std::isnan(fraction)) return text;
  // The sign follows the input, not the rounded text, so 0.001 reads +0 %. Exact zero, negative
  // zero included, has no sign. Negatives use U+2212 here, whereas percent uses the ASCII hyphen.
  if (fraction > 0) return QLatin1Char('+') + text;
  if (fraction < 0) return QChar(u'\u2212') + text;
  return text;
}

QString AppFormats::basisPoints(std::int64_t basis_points) const {
  QString out;
  if (basis_points < 0) out.append(QLatin1Char('-'));
  // A basis point is a hundredth of a percent, so the magnitude passes through unscaled: 550 gives
  // 5,5 %.
  appendPercentHundredths(out, magnitude(basis_points));
  return out;
}

QString AppFormats::rateSpan(std::int64_t low, std::int64_t high) const {
  // Equal ends collapse to a single rate. Otherwise both go to the message in the order given,
  // without sorting.
  if (low == high) return basisPoints(low);
  return messages_->accountingRateRange(basisPoints(low), basisPoints(high));
}

QString AppFormats::rate(std::int64_t thousandths) const {
  const std::uint64_t mag = magnitude(thousandths);
  QString out;
  if (thousandths < 0) out.append(QLatin1Char('-'));
  // The input counts tenths of a percent: 55 gives 5,5 % and 200 gives 20 %.
  appendGrouped(out, mag / 10);
  if (mag % 10 != 0) {
    out.append(QLatin1Char(','));
    appendNumber(out, static_cast<std::int64_t>(mag % 10));
  }
  out.append(QChar(kNoBreak));
  out.append(QLatin1Char('%'));
  return out;
}

QString AppFormats::pointsValue(std::int64_t hundredths) const {
  const std::uint64_t mag = magnitude(hundredths);
  // Tenths, rounded half away from zero; computed without overflow at UINT64 scale.
  const std::uint64_t tenths = mag / 10 + (mag % 10 >= 5 ? 1 : 0);
  QString out;
  // The sign is tested after rounding, so -4 reads 0, while -5 rounds to one tenth and reads -0,1.
  if (hundredths < 0 && tenths != 0) out.append(QLatin1Char('-'));
  appendGrouped(out, tenths / 10);
  if (tenths % 10 != 0) {
    out.append(QLatin1Char(','));
    appendNumber(out, static_cast<std::int64_t>(tenths % 10));
  }
  return out;
}

QString AppFormats::duration(std::int64_t minutes) const {
  // Negative durations also end here and are shown as plain minutes, so the division below only
  // sees 60 or more.
  if (minutes < 60) return messages_->durationMinutes(QString::number(minutes));
  const std::int64_t hours = minutes / 60;
  const std::int64_t rest = minutes % 60;
  if (rest == 0) return messages_->durationHours(count(hours));
  QString padded;
  // Minutes after the hours take two digits: 125 splits into 2 and 05.
  appendPadded(padded, rest, 2);
  return messages_->durationHoursMinutes(count(hours), padded);
}

QString AppFormats::date(const calendar::CalendarDate& date) const {
  QString out;
  out.reserve(10);
  appendPadded(out, date.day(), 2);
  out.append(QLatin1Char('/'));
  appendPadded(out, date.month(), 2);
  out.append(QLatin1Char('/'));
  appendPadded(out, date.year(), 4);
  return out;
}

QString AppFormats::mediumDate(const calendar::CalendarDate& date) const { return mediumText(ymdOf(date)); }

QString AppFormats::mediumDate(const QDate& date) const { return mediumText(ymdOf(date)); }

QString AppFormats::mediumDate(const QDateTime& date_time) const {
  return mediumText(ymdOf(date_time.date()));
}

QString AppFormats::dateTime(const QDateTime& date_time) const {
  QString out = mediumText(ymdOf(date_time.date()));
  out.append(QLatin1Char(' '));
  // Uses the value's own clock time on 24 hours. Seconds are dropped, not rounded, so 09:05:59
  // reads 09:05.
  const QTime time = date_time.time();
  appendPadded(out, time.hour(), 2);
  out.append(QLatin1Char(':'));
  appendPadded(out, time.minute(), 2);
  return out;
}

QString AppFormats::range(const api::DateRange& range) const {
  // Both ends are written in full, even when they share a month or year.
  return mediumText(ymdOf(range.start)) + QStringLiteral(" \u2013 ") + mediumText(ymdOf(range.end));
}

QString AppFormats::bucket(const calendar::CalendarDate& first_day, api::Granularity granularity) const {
  const Ymd d = ymdOf(first_day);
  switch (granularity) {
    case api::Granularity::day: {
      QString out;
      appendDayMonth(out, d);
      return out;
    }
    case api::Granularity::week: {
      QString day_month;
      appendDayMonth(day_month, d);
      return messages_->bucketWeek(day_month);
    }
    case api::Granularity::month: return monthYear(d);
    // Leaves the switch for the shared return below, where integer division maps months 1 to 3 to
    // quarter 1, 4 to 6 to quarter 2, and so on: May gives (5 - 1) / 3 + 1 = 2.
    case api::Granularity::quarter: break;
  }
  return messages_->bucketQuarter(static_cast<std::uint64_t>((d.month - 1) / 3 + 1),
                                  static_cast<std::uint64_t>(d.year));
}

QString AppFormats::shortBucket(const calendar::CalendarDate& first_day,
                                std::optional<api::Granularity> granularity) const {
  // Without a granularity there is no label, and the text is empty.
  if (!granularity) return {};
  const Ymd d = ymdOf(first_day);
  switch (*granularity) {
    case api::Granularity::day:
    // Days and weeks share the numeric form of the first day, such as 03/01, with no year or week
    // wording.
    case api::Granularity::week: return dayMonthNumeric(d);
    case api::Granularity::month: return QString::fromUtf16(shortMonth(d.month));
    case api::Granularity::quarter: break;
  }
  return messages_->bucketQuarter(static_cast<std::uint64_t>((d.month - 1) / 3 + 1),
                                  static_cast<std::uint64_t>(d.year));
}

QString AppFormats::accountingPeriod(const calendar::CalendarDate& first_day,
                                     const calendar::CalendarDate& last_day,
                                     api::AccountingGrouping grouping) const {
  // Years and months are named from the first day alone; last_day matters only for weeks.
  const Ymd first = ymdOf(first_day);
  switch (grouping) {
    case api::AccountingGrouping::year: {
      QString out;
      appendNumber(out, first.year);
      return out;
    }
    case api::AccountingGrouping::month: {
      // "MMMM y" in sentence case: every French month name starts with an ASCII letter.
      QString out = QString::fromUtf16(kLongMonths[static_cast<std::size_t>(first.month - 1)]);
      out[0] = out[0].toUpper();
      out.append(QLatin1Char(' '));
      appendNumber(out, first.year);
      return out;
    }
    case api::AccountingGrouping::week: break;
  }
  // A period of a single day reads as a plain date instead of a span from a day to itself.
  if (first_day == last_day) return mediumDate(first_day);
  const Ymd last = ymdOf(last_day);
  QString start;
  // The start omits whatever it shares with the end, which is always complete. Within one month
  // only the day is left, as in 5; across months it is 28 avr.; across years 29 déc. 2025. The
  // year is compared first because equal months of different years still need the full date.
  if (first.year != last.year) {
    start = mediumText(first);
  } else if (first.month != last.month) {
    appendDayMonth(start, first);
  } else {
    appendNumber(start, first.day);
  }
  return messages_->accountingWeek(start, mediumText(last));
}

}  // namespace client
