// The to-do list: one row per entry that needs attention, its open and dismissed items,
// counts per group, a filter and a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/application/settlement/settlement.h"
#include "modules/procedure_log/domain/attention/assess.h"
#include "modules/procedure_log/domain/entry/entry.h"

namespace procedure_log::application::attention {

using domain::attention::AttentionItem;

struct AttentionRow {
  domain::entry::ProcedureEntry entry;
  domain::payment::PaymentSummary payment;
  std::vector<domain::compliance::Finding> findings;
  bool billing_pending = false;  // no act or no over-fee recorded
  domain::entry::FollowUpStatus follow_up_status = domain::entry::FollowUpStatus::completed;
  std::vector<AttentionItem> open;       // severity order
  std::vector<AttentionItem> dismissed;  // severity order
  friend bool operator==(const AttentionRow&, const AttentionRow&) = default;
};

enum class AttentionFilter : std::uint8_t { all, billing, rules, payment, follow_up, ignored };

struct AttentionListing {
  std::vector<AttentionRow> rows;
  std::uint32_t all = 0;
  std::uint32_t billing = 0;
  std::uint32_t rules = 0;
  std::uint32_t payment = 0;
  std::uint32_t follow_up = 0;
  std::uint32_t ignored = 0;
  std::optional<domain::compliance::Severity> worst;  // of every open item
  bool profile_set = false;  // a billing profile is recorded (set by the register service)
  friend bool operator==(const AttentionListing&, const AttentionListing&) = default;
};

AttentionRow attention_row(const domain::entry::ProcedureEntry& entry, const settlement::Settlements& settlements,
                           std::uint16_t delay_days, const calendar::CalendarDate& today);

// What `run_attention` lists before it copies each listed entry: the listing's counts
// (no rows); the rows, each (its `entry` left empty) beside the entry it was assessed from,
// in the entries' order; and the listed order, as positions in `rows`.
struct ScopedAttention {
  AttentionListing listing;
  std::vector<std::pair<const domain::entry::ProcedureEntry*, AttentionRow>> rows;
  std::vector<std::size_t> order;
};

ScopedAttention run_scoped_attention(std::span<const domain::entry::ProcedureEntry> entries,
                                     const settlement::Settlements& settlements, AttentionFilter filter,
                                     std::uint16_t delay_days, const calendar::CalendarDate& today);

// The listing, each row with its copy of its entry.
AttentionListing with_entries(ScopedAttention scoped);

// Counts and the worst severity ignore the filter; deleted entries and entries without
// any item are left out.
AttentionListing run_attention(std::span<const domain::entry::ProcedureEntry> entries,
                               const settlement::Settlements& settlements, AttentionFilter filter,
                               std::uint16_t delay_days, const calendar::CalendarDate& today);

}  // namespace procedure_log::application::attention
