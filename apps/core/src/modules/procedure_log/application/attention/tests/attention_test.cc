/*
 * Checks first how one entry is assessed into to-do items, then how a listing counts, filters and
 * orders several entries. The helpers give an entry and a payment that need nothing, so each case
 * states only what it changes. Items are compared as short texts of key and severity. The listing
 * test settles entries from a table by id, so no fee rule takes part.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "modules/procedure_log/application/attention/attention.h"

namespace procedure_log::application::attention {
namespace {

using domain::attention::AttentionKey;
using domain::compliance::Finding;
using domain::compliance::RuleId;
using domain::compliance::Severity;
using domain::entry::ProcedureEntry;
using domain::payment::PaymentSummary;

calendar::CalendarDate day(std::int32_t y, std::uint32_t m, std::uint32_t d) {
  // The date is unwrapped without a check, so the arguments must form a real day.
  return *calendar::CalendarDate::from_ymd(y, m, d);
}

const auto kSurgery = day(2026, 3, 1);

uuid::Uuid id_of(std::uint8_t n) {
  uuid::Uuid::Bytes bytes{};
  // The number sits in the last byte, where the listing test reads it back to name the rows.
  bytes[15] = n;
  return uuid::Uuid(bytes);
}

// An entry with nothing to do: an act, an over-fee, a follow-up written.
ProcedureEntry complete(std::uint8_t n = 1, calendar::CalendarDate date = kSurgery) {
  // An over-fee of 0 counts as recorded. Creation defaults to midnight on the surgery day; a test
  // that needs another creation time sets it afterwards.
  ProcedureEntry entry;
  entry.id = id_of(n);
  entry.content.surgery_date = date;
  domain::billing::BilledAct act;
  act.catalog_id = id_of(200);
  entry.content.billing.acts = {act};
  entry.content.billing.over_fee = *domain::values::Money::from_cents(0);
  entry.content.follow_up.follow_up_notes = "Revu";
  entry.created_at = calendar::UtcDateTime::midnight(date);
  return entry;
}

// By default the amount received equals the tariff and there is no over-fee, so nothing is due
// even though `settled` is not set.
PaymentSummary paid(std::int64_t tariff = 10000, std::int64_t over_fee = 0, std::int64_t received = 10000) {
  PaymentSummary out;
  out.ccam = tariff;
  out.over_fee = over_fee;
  out.received = received;
  return out;
}

std::vector<std::string> codes(const std::vector<AttentionItem>& items) {
  std::vector<std::string> out;
  // Severity is written as its number: 0 for info, 1 for warning, 2 for danger.
  for (const auto& item : items) out.push_back(item.key.code() + "/" + std::to_string(int(item.severity)));
  return out;
}

TEST(Attention, AssessTable) {
  struct Case {
    std::string name;
    // Each case changes the four inputs of the assessment in place: entry, payment, findings and
    // the halted flag.
    std::function<void(ProcedureEntry&, PaymentSummary&, std::vector<Finding>&, bool&)> change;
    std::uint16_t delay;
    calendar::CalendarDate today;
    std::vector<std::string> expected;
  };
  const auto none = [](ProcedureEntry&, PaymentSummary&, std::vector<Finding>&, bool&) {};
  const auto unpaid = [](ProcedureEntry&, PaymentSummary& p, std::vector<Finding>&, bool&) { p.received = 0; };
  const Finding written{RuleId::written_estimate, Severity::warning, 7000};
  const std::vector<Case> cases = {
      {"nothing to do", none, 15, day(2026, 6, 1), {}},
      {"future entry lacking everything",
       [](ProcedureEntry& e, PaymentSummary& p, std::vector<Finding>&, bool& h) {
         // Today is the day before the surgery, so even a delay of 0 and a halted coding raise
         // nothing.
         e.content.billing.acts.clear();
         e.content.follow_up.follow_up_notes.clear();
         p.ccam.reset();
         h = true;
       },
       0, day(2026, 2, 28), {}},
      {"no act and no over-fee",
       [](ProcedureEntry& e, PaymentSummary&, std::vector<Finding>&, bool&) {
         // With no act at all, the missing over-fee is not reported as an item of its own.
         e.content.billing.acts.clear();
         e.content.billing.over_fee.reset();
       },
       15, kSurgery, {"acts_missing/1"}},
      {"no over-fee", [](ProcedureEntry& e, PaymentSummary&, std::vector<Finding>&,
                         bool&) { e.content.billing.over_fee.reset(); },
       15, kSurgery, {"over_fee_missing/1"}},
      {"unpaid, delay 0, surgery day", unpaid, 0, kSurgery, {"payment/1"}},
      {"unpaid, delay 15, day 14", unpaid, 15, day(2026, 3, 15), {}},
      {"unpaid, delay 15, day 15", unpaid, 15, day(2026, 3, 16), {"payment/1"}},
      {"settled but underpaid",
       [](ProcedureEntry&, PaymentSummary& p, std::vector<Finding>&, bool&) {
         // The settled mark closes the payment although only 10 of 10,000 came in.
         p.received = 10;
         p.settled = true;
       },
       0, day(2026, 4, 1), {}},
      {"tariff and over-fee paid in full",
       [](ProcedureEntry&, PaymentSummary& p, std::vector<Finding>&, bool&) { p = paid(10000, 5000, 15000); }, 0,
       day(2026, 4, 1), {}},
      {"over-fee unpaid", [](ProcedureEntry&, PaymentSummary& p, std::vector<Finding>&,
                             bool&) { p = paid(10000, 5000, 14999); },
       0, day(2026, 4, 1), {"payment/1"}},
      {"no profile, paid more than enough",
       [](ProcedureEntry&, PaymentSummary& p, std::vector<Finding>&, bool&) {
         // Without a tariff the expected sum is unknown, so no amount received can close the
         // payment.
         p.ccam.reset();
         p.received = 1'000'000;
       },
       15, day(2026, 4, 1), {"payment/1"}},
      // A saturated quote total: the expected sum is formed without overflow.
      {"tariff total at the limit",
       [](ProcedureEntry&, PaymentSummary& p, std::vector<Finding>&,
          bool&) { p = paid(std::numeric_limits<std::int64_t>::max(), 100, 5); },
       0, day(2026, 4, 1), {"payment/1"}},
      {"day 59 without follow-up",
       [](ProcedureEntry& e, PaymentSummary&, std::vector<Finding>&, bool&) { e.content.follow_up.follow_up_notes = " "; },
       15, day(2026, 4, 29), {}},
      {"day 60, blank notes",
       [](ProcedureEntry& e, PaymentSummary&, std::vector<Finding>&, bool&) { e.content.follow_up.follow_up_notes = " "; },
       15, day(2026, 4, 30), {"follow_up/0"}},
      {"day 60, one letter",
       [](ProcedureEntry& e, PaymentSummary&, std::vector<Finding>&, bool&) { e.content.follow_up.follow_up_notes = "x"; },
       15, day(2026, 4, 30), {}},
      {"info finding", [](ProcedureEntry&, PaymentSummary&, std::vector<Finding>& f,
                          bool&) { f = {{RuleId::particular_requirement, Severity::info, std::nullopt}}; },
       15, kSurgery, {}},
      {"severity order",
       [&](ProcedureEntry& e, PaymentSummary& p, std::vector<Finding>& f, bool& h) {
         // The act stays, otherwise its absence would hide the missing over-fee. On 1 June, 92
         // days after the surgery, both the 15-day payment delay and the 60-day follow-up have run
         // out. The danger items come first, then the warnings, then the follow-up; the info
         // finding makes no item.
         e.content.billing.over_fee.reset();
         e.content.follow_up.follow_up_notes.clear();
         p.received = 0;
         f = {{RuleId::over_fee_in_emergency, Severity::danger, std::nullopt}, written,
              {RuleId::particular_requirement, Severity::info, std::nullopt}};
         h = true;
       },
       15, day(2026, 6, 1),
       {"coding/2", "rule:over_fee_in_emergency/2", "rule:written_estimate/1", "over_fee_missing/1", "payment/1",
        "follow_up/0"}},
  };
  for (const Case& c : cases) {
    // Fresh inputs for each case, so a change made by one cannot reach the next.
    ProcedureEntry entry = complete();
    PaymentSummary payment = paid();
    std::vector<Finding> findings;
    bool halted = false;
    c.change(entry, payment, findings, halted);
    const auto items = domain::attention::assess_attention(entry, findings, payment, halted, c.delay, c.today);
    EXPECT_EQ(codes(items), c.expected) << c.name;
  }
  const auto items = domain::attention::assess_attention(complete(), std::vector<Finding>{written}, paid(), false, 15,
                                                         kSurgery);
  ASSERT_EQ(items.size(), 1u);
  // The item carries the whole finding, including its 7,000, which the short text leaves out.
  EXPECT_EQ(items[0].finding, written);
}

// Settles each entry as told by its id; others are paid in full.
class FixedSettlements final : public settlement::Settlements {
 public:
  std::map<uuid::Uuid, domain::payment::Settled> by_id;
  domain::payment::Settled of(const ProcedureEntry& entry) const override {
    const auto found = by_id.find(entry.id);
    // An entry not in the table has no findings and no halted coding, so its items come from its
    // own content.
    if (found != by_id.end()) return found->second;
    return {paid(), {}, false, false};
  }
};

TEST(Attention, ListingCountsFiltersAndOrder) {
  const auto today = day(2026, 6, 1);
  FixedSettlements settlements;
  std::vector<ProcedureEntry> entries;
  // 1: halted coding, dismissed, nothing else open.
  entries.push_back(complete(1, day(2026, 5, 1)));
  // The key matches the coding item raised by the halted flag below, so the entry has a dismissed
  // item and no open one.
  entries.back().content.dismissed_attention = {AttentionKey::coding()};
  settlements.by_id[id_of(1)] = {paid(), {}, false, true};
  // 2: acts missing (warning), later surgery.
  entries.push_back(complete(2, day(2026, 5, 20)));
  entries.back().content.billing.acts.clear();
  // 3: acts missing (warning), earlier surgery, created later than 4.
  entries.push_back(complete(3, day(2026, 5, 10)));
  entries.back().content.billing.acts.clear();
  entries.back().created_at = calendar::UtcDateTime::midnight(day(2026, 5, 12));
  // 4: same day as 3, created earlier; a danger finding with an open coding item.
  entries.push_back(complete(4, day(2026, 5, 10)));
  settlements.by_id[id_of(4)] = {paid(), {{RuleId::over_fee_on_c2s, Severity::danger, std::nullopt}}, false, true};
  // 5: deleted, would need everything.
  entries.push_back(complete(5, day(2026, 5, 2)));
  entries.back().content.billing.acts.clear();
  entries.back().deleted_at = entries.back().created_at;
  // 6: nothing to do.
  entries.push_back(complete(6, day(2026, 5, 3)));
  // 7: follow-up overdue only.
  entries.push_back(complete(7, day(2026, 1, 5)));
  // 5 January is 147 days before today, well past the 60 days.
  entries.back().content.follow_up.follow_up_notes.clear();

  const auto ids = [](const AttentionListing& listing) {
    std::vector<int> out;
    // The id is read from the row's own copy of the entry, so this also checks that each row
    // received the right one.
    for (const auto& row : listing.rows) out.push_back(row.entry.id.bytes()[15]);
    return out;
  };
  const auto all = run_attention(entries, settlements, AttentionFilter::all, 15, today);
  // Entry 4 leads with its danger, then the two warnings by surgery date, 10 May before 20 May,
  // then 7 with its info item. Entry 1 has only a dismissed item, 5 is deleted and 6 needs
  // nothing.
  EXPECT_EQ(ids(all), (std::vector<int>{4, 3, 2, 7}));
  EXPECT_EQ(all.all, 4u);
  // Entries 2, 3 and 4. The coding item of entry 1 is dismissed and does not count, while entry 4
  // counts here and again under the rules.
  EXPECT_EQ(all.billing, 3u);
  EXPECT_EQ(all.rules, 1u);
  EXPECT_EQ(all.payment, 0u);
  EXPECT_EQ(all.follow_up, 1u);
  EXPECT_EQ(all.ignored, 1u);
  EXPECT_EQ(all.worst, Severity::danger);
  EXPECT_EQ(codes(all.rows[0].open), (std::vector<std::string>{"coding/2", "rule:over_fee_on_c2s/2"}));

  const auto ignored = run_attention(entries, settlements, AttentionFilter::ignored, 15, today);
  EXPECT_EQ(ids(ignored), std::vector<int>{1});
  EXPECT_TRUE(ignored.rows[0].open.empty());
  EXPECT_EQ(codes(ignored.rows[0].dismissed), std::vector<std::string>{"coding/2"});
  // The filter changes the rows, not the counts.
  EXPECT_EQ(ignored.all, all.all);

  EXPECT_EQ(ids(run_attention(entries, settlements, AttentionFilter::billing, 15, today)),
            (std::vector<int>{4, 3, 2}));
  EXPECT_EQ(ids(run_attention(entries, settlements, AttentionFilter::rules, 15, today)), std::vector<int>{4});
  EXPECT_EQ(ids(run_attention(entries, settlements, AttentionFilter::follow_up, 15, today)), std::vector<int>{7});
  EXPECT_TRUE(run_attention(entries, settlements, AttentionFilter::payment, 15, today).rows.empty());

  const auto row = attention_row(entries[1], settlements, 15, today);
  // Index 1 is entry 2, which has no act but does have its notes, hence the completed follow-up
  // below. Index 6 is entry 7.
  EXPECT_TRUE(row.billing_pending);
  EXPECT_EQ(row.follow_up_status, domain::entry::FollowUpStatus::completed);
  EXPECT_EQ(attention_row(entries[6], settlements, 15, today).follow_up_status,
            domain::entry::FollowUpStatus::overdue);

  const auto empty = run_attention({}, settlements, AttentionFilter::all, 15, today);
  // With no entries the listing equals a default one: no rows, zero counts and no worst severity.
  EXPECT_EQ(empty, AttentionListing{});
}

}  // namespace
}  // namespace procedure_log::application::attention
