// Every number, amount, rate, duration and date the interface shows, in French.
// A hand-written formatter with fixed tables: the system locale never changes a
// text, and no locale database can drift from the texts below. Spaces: U+202F
// between thousands, U+00A0 before "€", "%" and units.
#pragma once

#include <QtCore/qstring.h>

#include <cstdint>
#include <optional>

#include "api/records.h"
#include "calendar/date.h"

class QDate;
class QDateTime;

namespace client {

class AppLocalizations;

// Between the core's calendar day and Qt's local dates.
struct CalendarDateConversion {
  static QDate toDate(const calendar::CalendarDate& date);
  // The first instant of the day in local time: midnight, or the first minute that
  // exists where the clocks jump forward at midnight.
  static QDateTime toDateTime(const calendar::CalendarDate& date);
  // "2025-01-03".
  static QString iso(const calendar::CalendarDate& date);
};

// The local year, month and day of a date-time; none outside the years 0 to 9999.
std::optional<calendar::CalendarDate> calendarDateOf(const QDateTime& date_time);
std::optional<calendar::CalendarDate> calendarDateOf(const QDate& date);

class AppFormats {
 public:
  explicit AppFormats(const AppLocalizations& messages) : messages_(&messages) {}
  // Bound to the French message table.
  static AppFormats of();

  // Cents as euros: "1 500 €", "1 234,56 €" (decimals only when the cents are not
  // whole euros). Exact over the whole int64 range.
  QString money(std::int64_t cents) const;
  // Always two decimals: "1 500,00 €".
  QString exactMoney(std::int64_t cents) const;
  // Short form for chart axes: "12 k €", "1,5 M €", "3 Md €", "2 Bn €".
  QString compactMoney(std::int64_t cents) const;
  // "12 345".
  QString count(std::int64_t value) const;
  // A fraction as a whole percentage: 0.25 → "25 %"; NaN → "NaN".
  QString percent(double fraction) const;
  // "+5 %", "−5 %" (U+2212), "0 %".
  QString signedPercent(double fraction) const;
  // Basis points (10 000 = 100 %): "15 %", "15,5 %", "15,55 %".
  QString basisPoints(std::int64_t basis_points) const;
  // "15 %" or "15 % à 20 %".
  QString rateSpan(std::int64_t low, std::int64_t high) const;
  // Thousandths (1000 = 100 %): "100 %", "75,5 %".
  QString rate(std::int64_t thousandths) const;
  // Hundredths of a point, at most one decimal: 1250 → "12,5".
  QString pointsValue(std::int64_t hundredths) const;
  // Minutes: "45 min", "2 h", "1 h 05".
  QString duration(std::int64_t minutes) const;

  // "03/01/2025".
  QString date(const calendar::CalendarDate& date) const;
  // "3 janv. 2025".
  QString mediumDate(const calendar::CalendarDate& date) const;
  QString mediumDate(const QDate& date) const;
  QString mediumDate(const QDateTime& date_time) const;
  // "3 janv. 2025 14:05".
  QString dateTime(const QDateTime& date_time) const;
  // "3 janv. 2025 – 9 janv. 2025".
  QString range(const api::DateRange& range) const;
  // A bucket of a series by its first day: "3 janv.", "Sem. du 3 janv.", "janv. 2025", "T1 2025".
  QString bucket(const calendar::CalendarDate& first_day, api::Granularity granularity) const;
  // Its axis label: "03/01", "janv.", "T1 2025"; empty without a granularity.
  QString shortBucket(const calendar::CalendarDate& first_day,
                      std::optional<api::Granularity> granularity) const;
  // An accounting group: "2025", "Janvier 2025", "Semaine du 6 au 12 janv. 2025".
  QString accountingPeriod(const calendar::CalendarDate& first_day, const calendar::CalendarDate& last_day,
                           api::AccountingGrouping grouping) const;

 private:
  const AppLocalizations* messages_;
};

}  // namespace client
