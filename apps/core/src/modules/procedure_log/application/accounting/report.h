// The accounting report: for a closed date range, one row per intervention with its
// CCAM amount, over-fee, clinic fee, net, received and still due; rows grouped by
// calendar week, month or year with their totals; the payments received in the range by
// kind, whatever the surgery dates. Every sum saturates at the 64-bit limits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/application/analytics/period.h"
#include "modules/procedure_log/application/query/query.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/fees/redevance.h"
#include "uuid/uuid.h"

namespace procedure_log::application::accounting {

enum class AccountingGrouping : std::uint8_t { week, month, year };

struct AccountingRequest {
  analytics::DateRange range;
  AccountingGrouping grouping = AccountingGrouping::month;
};

// One selected entry with what its quote says.
struct PricedEntry {
  const domain::entry::ProcedureEntry* entry = nullptr;
  std::int64_t ccam = 0;  // the quote's CCAM total, 0 without
  bool tariff_missing = false;
};

struct AccountingRow {
  uuid::Uuid id;
  calendar::CalendarDate surgery_date;
  std::string last_name;
  std::string first_name;
  std::optional<std::int64_t> over_fee;
  std::int64_t ccam = 0;
  std::int64_t fees = 0;
  std::uint16_t redevance_rate = 0;  // basis points
  std::int64_t redevance = 0;
  std::int64_t net = 0;
  std::int64_t received = 0;
  std::int64_t outstanding = 0;
  query::PaymentStatus payment_status = query::PaymentStatus::unpaid;
  bool billing_pending = false;  // no billed act, or no over-fee recorded
  bool tariff_missing = false;
  friend bool operator==(const AccountingRow&, const AccountingRow&) = default;
};

struct AccountingTotals {
  std::uint64_t count = 0;
  std::int64_t over_fee = 0;
  std::int64_t ccam = 0;
  std::int64_t fees = 0;
  std::int64_t redevance = 0;
  std::int64_t net = 0;
  std::int64_t received = 0;
  std::int64_t outstanding = 0;
  std::uint64_t outstanding_rows = 0;
  std::uint64_t pending_rows = 0;
  std::uint64_t missing_tariff_rows = 0;

  void add(const AccountingRow& row);
  void add(const AccountingTotals& other);
  friend bool operator==(const AccountingTotals&, const AccountingTotals&) = default;
};

struct AccountingGroup {
  calendar::CalendarDate start;  // clipped to the range
  calendar::CalendarDate end;
  AccountingTotals totals;
  std::uint16_t rate_min = 0;
  std::uint16_t rate_max = 0;
  std::vector<AccountingRow> rows;
  friend bool operator==(const AccountingGroup&, const AccountingGroup&) = default;
};

// Payments dated in a period, of live entries.
struct Receipts {
  std::uint64_t count = 0;
  std::int64_t total = 0;
  std::int64_t ccam = 0;
  std::int64_t over_fee = 0;
  std::int64_t other = 0;
  std::int64_t unassigned = 0;  // no kind

  static Receipts in_period(std::span<const domain::entry::ProcedureEntry> entries,
                            const calendar::CalendarDate& first, const calendar::CalendarDate& last);
  friend bool operator==(const Receipts&, const Receipts&) = default;
};

struct AccountingReport {
  analytics::DateRange range;
  AccountingGrouping grouping = AccountingGrouping::month;
  bool profile_set = false;  // without a profile no CCAM amount is expected
  AccountingTotals totals;
  std::uint16_t rate_min = 0;
  std::uint16_t rate_max = 0;
  Receipts receipts;
  std::vector<AccountingGroup> groups;  // by date
};

namespace report {

// Keeps the live entries of the range, ordered by surgery date, creation time and id.
AccountingReport build_report(std::span<const PricedEntry> priced, const Receipts& receipts,
                              const domain::redevance::RedevanceSchedule& schedule, bool profile_set,
                              const AccountingRequest& request);

}  // namespace report

}  // namespace procedure_log::application::accounting
