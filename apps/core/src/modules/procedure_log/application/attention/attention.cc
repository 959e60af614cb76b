/*
 * Turns entries into the rows of a to-do list. Each entry is settled, assessed into items, and its
 * items split into open and dismissed ones. One pass counts the groups and keeps the rows the
 * filter selects, each beside a pointer to its entry; a sort over small keys then gives the listed
 * order, and the entries are copied in last. The entries must therefore stay in place until that
 * copy is made.
 */
#include "modules/procedure_log/application/attention/attention.h"

#include <algorithm>

namespace procedure_log::application::attention {

namespace {

using domain::attention::AttentionKey;
using Group = AttentionFilter;

bool in_group(const AttentionItem& item, Group group) {
  switch (item.key.kind()) {
    case AttentionKey::Kind::acts_missing:
    case AttentionKey::Kind::over_fee_missing:
    case AttentionKey::Kind::coding: return group == Group::billing;
    case AttentionKey::Kind::rule: return group == Group::rules;
    case AttentionKey::Kind::payment: return group == Group::payment;
    case AttentionKey::Kind::follow_up: return group == Group::follow_up;
  }
  // Reached only by a kind the switch does not name. Such an item would count in `all` but in no
  // group, so a new kind needs its own case.
  return false;
}

bool has_open(const AttentionRow& row, Group group) {
  return std::any_of(row.open.begin(), row.open.end(), [&](const AttentionItem& i) { return in_group(i, group); });
}

bool selected(const AttentionRow& row, AttentionFilter filter) {
  switch (filter) {
    case AttentionFilter::all: return !row.open.empty();
    case AttentionFilter::ignored: return !row.dismissed.empty();
    default: return has_open(row, filter);
  }
}

// The row of an entry without its copy of the entry, which only a listed row needs.
AttentionRow assessed_row(const domain::entry::ProcedureEntry& entry, const settlement::Settlements& settlements,
                          std::uint16_t delay_days, const calendar::CalendarDate& today) {
  // Not const, because the payment and the findings are moved into the row at the end, once the
  // assessment has read them.
  domain::payment::Settled settled = settlements.of(entry);
  AttentionRow row;
  const auto& content = entry.content;
  const auto& dismissed_keys = content.dismissed_attention;
  for (auto& item : domain::attention::assess_attention(entry, settled.findings, settled.payment, settled.halted,
                                                        delay_days, today)) {
    // Dismissal goes by key alone, so it still holds if the item's severity changes. A dismissed
    // key that matches no item has no effect.
    const bool dismissed = std::find(dismissed_keys.begin(), dismissed_keys.end(), item.key) != dismissed_keys.end();
    (dismissed ? row.dismissed : row.open).push_back(std::move(item));
  }
  // Read from the content, so it stays true even when the matching item has been dismissed.
  row.billing_pending = content.billing.acts.empty() || !content.billing.over_fee;
  row.follow_up_status = content.follow_up_status(today);
  row.payment = std::move(settled.payment);
  row.findings = std::move(settled.findings);
  return row;
}

}  // namespace

// Gives a row even for a deleted entry or one without items; only the listing leaves those out.
AttentionRow attention_row(const domain::entry::ProcedureEntry& entry, const settlement::Settlements& settlements,
                           std::uint16_t delay_days, const calendar::CalendarDate& today) {
  AttentionRow row = assessed_row(entry, settlements, delay_days, today);
  row.entry = entry;
  return row;
}

ScopedAttention run_scoped_attention(std::span<const domain::entry::ProcedureEntry> entries,
                                     const settlement::Settlements& settlements, AttentionFilter filter,
                                     std::uint16_t delay_days, const calendar::CalendarDate& today) {
  ScopedAttention scoped;
  AttentionListing& out = scoped.listing;
  auto& rows = scoped.rows;
  // Room for every entry at once: growing step by step would move the rows into fresh
  // memory again and again, and pages never written are never given.
  rows.reserve(entries.size());
  for (const auto& entry : entries) {
    if (entry.deleted_at) continue;
    AttentionRow row = assessed_row(entry, settlements, delay_days, today);
    if (row.open.empty() && row.dismissed.empty()) continue;
    if (!row.open.empty()) {
      ++out.all;
      // The first open item carries the row's highest severity.
      if (!out.worst || row.open.front().severity > *out.worst) out.worst = row.open.front().severity;
    }
    // A row counts once in each group where it has an open item, so the group counts can add up to
    // more than `all`.
    if (has_open(row, Group::billing)) ++out.billing;
    if (has_open(row, Group::rules)) ++out.rules;
    if (has_open(row, Group::payment)) ++out.payment;
    if (has_open(row, Group::follow_up)) ++out.follow_up;
    if (!row.dismissed.empty()) ++out.ignored;
    // Comes last because the row is moved away here.
    if (selected(row, filter)) rows.emplace_back(&entry, std::move(row));
  }
  // Rows without an open item (every row under `ignored`) rank after the others. The order
  // is found over small keys copied out of the rows, so no row moves and no comparison
  // reaches into an entry; the position breaks ties, as a stable sort would.
  const auto rank = [filter](const AttentionRow& row) -> int {
    // -1 ranks below the lowest severity. Under `ignored` the ranks are all equal, so the dates
    // decide even for rows that also have open items.
    if (filter == AttentionFilter::ignored || row.open.empty()) return -1;
    return static_cast<int>(row.open.front().severity);
  };
  struct Key {
    int rank;
    calendar::CalendarDate date;
    calendar::UtcDateTime created_at;
    std::size_t at;
  };
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [entry, row] = rows[i];
    keys.push_back({rank(row), entry->content.surgery_date, entry->created_at, i});
  }
  // Highest severity first, then the earliest surgery, then the earliest creation.
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.date != b.date) return a.date < b.date;
    if (a.created_at != b.created_at) return a.created_at < b.created_at;
    return a.at < b.at;
  });
  auto& order = scoped.order;
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(k.at);
  return scoped;
}

AttentionListing with_entries(ScopedAttention scoped) {
  AttentionListing out = std::move(scoped.listing);
  out.rows.reserve(scoped.order.size());
  for (const auto i : scoped.order) {
    // Each position occurs once in `order`, so no row is moved out twice.
    auto& [entry, row] = scoped.rows[i];
    row.entry = *entry;
    out.rows.push_back(std::move(row));
  }
  return out;
}

AttentionListing run_attention(std::span<const domain::entry::ProcedureEntry> entries,
                               const settlement::Settlements& settlements, AttentionFilter filter,
                               std::uint16_t delay_days, const calendar::CalendarDate& today) {
  return with_entries(run_scoped_attention(entries, settlements, filter, delay_days, today));
}

}  // namespace procedure_log::application::attention
