// The attention items of one entry on a date: what it still needs from the practitioner
// and how serious each need is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/domain/attention/keys.h"
#include "modules/procedure_log/domain/compliance/findings.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/payment/payment.h"

namespace procedure_log::domain::attention {

struct AttentionItem {
  std::optional<compliance::Finding> finding;  // on rule items
  compliance::Severity severity = compliance::Severity::info;
  AttentionKey key = AttentionKey::coding();
  friend bool operator==(const AttentionItem&, const AttentionItem&) = default;
};

// Highest severity first; equal ones as coding, rules, missing data, payment, follow-up.
// An entry dated after today has none.
std::vector<AttentionItem> assess_attention(const entry::ProcedureEntry& entry,
                                            std::span<const compliance::Finding> findings,
                                            const payment::PaymentSummary& payment, bool halted,
                                            std::uint16_t delay_days, const calendar::CalendarDate& today);

}  // namespace procedure_log::domain::attention
