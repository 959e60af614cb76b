/*
 * Computes the accounting report from entries that are already priced, without reading any
 * repository. build_report() filters and sorts the entries, turns each into a row with row_of(),
 * and opens a new group whenever the calendar key changes; rows add up into group totals, and
 * those into the report's totals. Receipts are computed separately by payment date and are only
 * copied in. Money sums go through a 128-bit intermediate and are clamped to 64 bits, so an
 * extreme amount saturates and does not overflow.
 */
#include "modules/procedure_log/application/accounting/report.h"

#include <algorithm>
#include <limits>

#include "modules/procedure_log/domain/payment/payment.h"

namespace procedure_log::application::accounting {

namespace {

__extension__ typedef __int128 Wide;

// Adding 1 to the largest 64-bit value fits in Wide and comes back as that same largest value.
std::int64_t clamp(Wide value) {
  constexpr Wide kMax = std::numeric_limits<std::int64_t>::max();
  constexpr Wide kMin = std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::clamp(value, kMin, kMax));
}

std::int64_t plus(std::int64_t a, std::int64_t b) { return clamp(Wide{a} + b); }

calendar::CalendarDate group_key(const calendar::CalendarDate& day, AccountingGrouping grouping) {
  switch (grouping) {
    // The weekday counts from Monday as 0, so a Thursday goes back 3 days and a Monday stays where
    // it is.
    case AccountingGrouping::week:
      // Monday on or before; the earliest representable Monday holds every day before it.
      return day.add_days(-static_cast<std::int64_t>(day.weekday())).value_or(calendar::CalendarDate::min());
    case AccountingGrouping::month:
      return day.first_of_month();
    case AccountingGrouping::year:
      return *calendar::CalendarDate::from_ymd(day.year(), 1, 1);
  }
  return day;
}

calendar::CalendarDate group_end(const calendar::CalendarDate& key, AccountingGrouping grouping) {
  switch (grouping) {
    case AccountingGrouping::week:
      // A week that would run past the last representable day ends on that day.
      return key.add_days(6).value_or(calendar::CalendarDate::max());
    case AccountingGrouping::month:
      return key.last_of_month();
    case AccountingGrouping::year:
      return *calendar::CalendarDate::from_ymd(key.year(), 12, 31);
  }
  return key;
}

AccountingRow row_of(const PricedEntry& priced, const domain::redevance::RedevanceSchedule& schedule,
                     bool profile_set) {
  const domain::entry::ProcedureEntry& entry = *priced.entry;
  const auto& content = entry.content;
  AccountingRow row;
  row.id = entry.id;
  row.surgery_date = content.surgery_date;
  row.last_name = content.patient_last_name;
  row.first_name = content.patient_first_name;
  // The row keeps an unrecorded over-fee apart from a recorded 0; only the sums treat both as 0.
  if (content.billing.over_fee) row.over_fee = content.billing.over_fee->cents();
  row.ccam = priced.ccam;
  row.fees = plus(row.ccam, row.over_fee.value_or(0));
  // The rate is the one in force on the day of surgery, whatever the payment dates. It applies to
  // the CCAM amount alone: with CCAM 20000 and over-fee 5000 the fees are 25000, and a clinic fee
  // of 2000 on the 20000 leaves a net of 23000.
  const domain::redevance::Redevance rate = schedule.rate_on(content.surgery_date);
  row.redevance_rate = rate.basis_points();
  row.redevance = rate.of(row.ccam);
  row.net = clamp(Wide{row.fees} - row.redevance);

  // Without a profile the CCAM amount is passed as absent and not as 0, since no price is known.
  const auto summary = domain::payment::PaymentSummary::of(profile_set ? std::optional(row.ccam) : std::nullopt,
                                                           content.billing.over_fee, content.payment);
  row.received = summary.received;
  // A settled payment is paid whatever was received, and its outstanding amount stays 0. Otherwise
  // a row with nothing received keeps the default unpaid, and one with money received is paid only
  // if a profile exists and nothing is left due, else partial.
  if (summary.settled) {
    row.payment_status = query::PaymentStatus::paid;
  } else {
    // Without a profile nothing is known to be due: outstanding stays 0.
    row.outstanding = summary.outstanding_cents();
    if (row.received >= 1) {
      row.payment_status =
          profile_set && row.outstanding == 0 ? query::PaymentStatus::paid : query::PaymentStatus::partial;
    }
  }
  // A recorded over-fee of 0 counts as recorded, so it does not keep the row pending.
  row.billing_pending = content.billing.acts.empty() || !content.billing.over_fee;
  row.tariff_missing = priced.tariff_missing;
  return row;
}

}  // namespace

void AccountingTotals::add(const AccountingRow& row) {
  ++count;
  over_fee = plus(over_fee, row.over_fee.value_or(0));
  ccam = plus(ccam, row.ccam);
  fees = plus(fees, row.fees);
  redevance = plus(redevance, row.redevance);
  net = plus(net, row.net);
  received = plus(received, row.received);
  outstanding = plus(outstanding, row.outstanding);
  if (row.outstanding >= 1) ++outstanding_rows;
  if (row.billing_pending) ++pending_rows;
  if (row.tariff_missing) ++missing_tariff_rows;
}

// Merges totals that are already summed, row counters included, so a group is not walked again for
// the report's total.
void AccountingTotals::add(const AccountingTotals& other) {
  count += other.count;
  over_fee = plus(over_fee, other.over_fee);
  ccam = plus(ccam, other.ccam);
  fees = plus(fees, other.fees);
  redevance = plus(redevance, other.redevance);
  net = plus(net, other.net);
  received = plus(received, other.received);
  outstanding = plus(outstanding, other.outstanding);
  outstanding_rows += other.outstanding_rows;
  pending_rows += other.pending_rows;
  missing_tariff_rows += other.missing_tariff_rows;
}

Receipts Receipts::in_period(std::span<const domain::entry::ProcedureEntry> entries,
                             const calendar::CalendarDate& first, const calendar::CalendarDate& last) {
  Receipts out;
  for (const auto& entry : entries) {
    if (entry.deleted_at) continue;
    for (const auto& payment : entry.content.payment.payments) {
      // Both end days belong to the period.
      if (payment.date < first || last < payment.date) continue;
      ++out.count;
      out.total = plus(out.total, payment.amount_cents);
      // Each counted payment goes into the total and into exactly one bucket. One of 5000 cents
      // without a kind adds 5000 to total and to unassigned.
      std::int64_t* bucket = &out.unassigned;
      if (payment.kind) {
        switch (*payment.kind) {
          case domain::payment::PaymentKind::ccam:
            bucket = &out.ccam;
            break;
          case domain::payment::PaymentKind::over_fee:
            bucket = &out.over_fee;
            break;
          case domain::payment::PaymentKind::other:
            bucket = &out.other;
            break;
        }
      }
      *bucket = plus(*bucket, payment.amount_cents);
    }
  }
  return out;
}

namespace report {

AccountingReport build_report(std::span<const PricedEntry> priced, const Receipts& receipts,
                              const domain::redevance::RedevanceSchedule& schedule, bool profile_set,
                              const AccountingRequest& request) {
  const analytics::DateRange& range = request.range;
  std::vector<const PricedEntry*> kept;
  kept.reserve(priced.size());
  for (const PricedEntry& p : priced) {
    if (!p.entry->deleted_at && range.contains(p.entry->content.surgery_date)) kept.push_back(&p);
  }
  // Date order is what the grouping below relies on: equal keys must be adjacent, or one month
  // would open several groups. Creation time and id settle ties, so the order does not depend on
  // that of the input.
  std::stable_sort(kept.begin(), kept.end(), [](const PricedEntry* a, const PricedEntry* b) {
    const auto& x = *a->entry;
    const auto& y = *b->entry;
    if (x.content.surgery_date != y.content.surgery_date) return x.content.surgery_date < y.content.surgery_date;
    if (x.created_at != y.created_at) return x.created_at < y.created_at;
    return x.id < y.id;
  });

  AccountingReport report;
  report.range = range;
  report.grouping = request.grouping;
  report.profile_set = profile_set;
  report.receipts = receipts;
  std::optional<calendar::CalendarDate> last_key;
  for (const PricedEntry* p : kept) {
    AccountingRow row = row_of(*p, schedule, profile_set);
    const calendar::CalendarDate key = group_key(row.surgery_date, request.grouping);
    // The empty last_key differs from any date, so the first row opens a group. Periods without an
    // entry get no group.
    if (key != last_key) {
      AccountingGroup group;
      // The calendar period is clipped to the range: monthly groups for the 10th to the 20th of
      // the next month run from the 10th to month end, then from the 1st to the 20th. The rates
      // are looked up on the clipped days, so a change outside the range does not show.
      group.start = std::max(key, range.start);
      group.end = std::min(group_end(key, request.grouping), range.end);
      const auto span = schedule.span(group.start, group.end);
      group.rate_min = span.low.basis_points();
      group.rate_max = span.high.basis_points();
      report.groups.push_back(std::move(group));
      last_key = key;
    }
    // The totals read the row first, because the next line moves it away.
    report.groups.back().totals.add(row);
    report.groups.back().rows.push_back(std::move(row));
  }
  for (const AccountingGroup& group : report.groups) report.totals.add(group.totals);
  // Looked up over the whole range and not merged from the groups, so it also covers days without
  // an entry and is filled in when there are no groups.
  const auto span = schedule.span(range.start, range.end);
  report.rate_min = span.low.basis_points();
  report.rate_max = span.high.basis_points();
  return report;
}

}  // namespace report

}  // namespace procedure_log::application::accounting
