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

}  // namespace

AttentionRow attention_row(const domain::entry::ProcedureEntry& entry, const settlement::Settlements& settlements,
                           std::uint16_t delay_days, const calendar::CalendarDate& today) {
  domain::payment::Settled settled = settlements.of(entry);
  AttentionRow row;
  const auto& content = entry.content;
  const auto& dismissed_keys = content.dismissed_attention;
  for (auto& item : domain::attention::assess_attention(entry, settled.findings, settled.payment, settled.halted,
                                                        delay_days, today)) {
    const bool dismissed = std::find(dismissed_keys.begin(), dismissed_keys.end(), item.key) != dismissed_keys.end();
    (dismissed ? row.dismissed : row.open).push_back(std::move(item));
  }
  row.billing_pending = content.billing.acts.empty() || !content.billing.over_fee;
  row.follow_up_status = content.follow_up_status(today);
  row.entry = entry;
  row.payment = std::move(settled.payment);
  row.findings = std::move(settled.findings);
  return row;
}

AttentionListing run_attention(std::span<const domain::entry::ProcedureEntry> entries,
                               const settlement::Settlements& settlements, AttentionFilter filter,
                               std::uint16_t delay_days, const calendar::CalendarDate& today) {
  AttentionListing out;
  for (const auto& entry : entries) {
    if (entry.deleted_at) continue;
    AttentionRow row = attention_row(entry, settlements, delay_days, today);
    if (row.open.empty() && row.dismissed.empty()) continue;
    if (!row.open.empty()) {
      ++out.all;
      // The first open item carries the row's highest severity.
      if (!out.worst || row.open.front().severity > *out.worst) out.worst = row.open.front().severity;
    }
    if (has_open(row, Group::billing)) ++out.billing;
    if (has_open(row, Group::rules)) ++out.rules;
    if (has_open(row, Group::payment)) ++out.payment;
    if (has_open(row, Group::follow_up)) ++out.follow_up;
    if (!row.dismissed.empty()) ++out.ignored;
    if (selected(row, filter)) out.rows.push_back(std::move(row));
  }
  // Rows without an open item (every row under `ignored`) rank after the others.
  const auto rank = [filter](const AttentionRow& row) -> int {
    if (filter == AttentionFilter::ignored || row.open.empty()) return -1;
    return static_cast<int>(row.open.front().severity);
  };
  std::stable_sort(out.rows.begin(), out.rows.end(), [&](const AttentionRow& a, const AttentionRow& b) {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb) return ra > rb;
    if (a.entry.content.surgery_date != b.entry.content.surgery_date)
      return a.entry.content.surgery_date < b.entry.content.surgery_date;
    return a.entry.created_at < b.entry.created_at;
  });
  return out;
}

}  // namespace procedure_log::application::attention
