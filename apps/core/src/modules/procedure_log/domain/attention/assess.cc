/*
 * Collects the reasons one entry needs attention and ranks them. The entry's content, the
 * compliance findings, the payment summary and the halted flag are each checked in turn, and every
 * need found is pushed as an item with its key and severity. The push order is coding, rules,
 * missing data, payment, follow-up; the final sort moves items by severity alone, so that order
 * survives among equals.
 */
#include "modules/procedure_log/domain/attention/assess.h"

#include <algorithm>

namespace procedure_log::domain::attention {

namespace {

__extension__ typedef __int128 Int128;

using compliance::Severity;

// Received less than the tariff total and the over-fee: compared in 128 bits, since the
// total may be a saturated quote total.
bool underpaid(const payment::PaymentSummary& payment) {
  // Without a tariff total there is nothing to measure against, so any received amount counts as
  // short.
  if (!payment.ccam) return true;
  // The comparison is strict: 100 received against 80 plus an over-fee of 20 is enough.
  return static_cast<Int128>(payment.received) < static_cast<Int128>(*payment.ccam) + payment.over_fee;
}

}  // namespace

std::vector<AttentionItem> assess_attention(const entry::ProcedureEntry& entry,
                                            std::span<const compliance::Finding> findings,
                                            const payment::PaymentSummary& payment, bool halted,
                                            std::uint16_t delay_days, const calendar::CalendarDate& today) {
  std::vector<AttentionItem> out;
  const auto& content = entry.content;
  if (today < content.surgery_date) return out;
  if (halted) out.push_back({std::nullopt, Severity::danger, AttentionKey::coding()});
  for (const auto& finding : findings) {
    // Findings at info level yield no item.
    if (finding.severity > Severity::info) out.push_back({finding, finding.severity, AttentionKey::rule(finding.rule)});
  }
  if (content.billing.acts.empty()) {
    out.push_back({std::nullopt, Severity::warning, AttentionKey::acts_missing()});
  } else if (!content.billing.over_fee) {
    out.push_back({std::nullopt, Severity::warning, AttentionKey::over_fee_missing()});
  }
  // The delay is inclusive: with 30 days, surgery on 1 March first qualifies on 31 March.
  if (calendar::days_between(content.surgery_date, today) >= delay_days && !payment.settled && underpaid(payment))
    out.push_back({std::nullopt, Severity::warning, AttentionKey::payment()});
  if (content.follow_up_status(today) == entry::FollowUpStatus::overdue)
    out.push_back({std::nullopt, Severity::info, AttentionKey::follow_up()});
  // Must stay stable, since the push order above is the tie-break.
  std::stable_sort(out.begin(), out.end(),
                   [](const AttentionItem& a, const AttentionItem& b) { return a.severity > b.severity; });
  return out;
}

}  // namespace procedure_log::domain::attention
