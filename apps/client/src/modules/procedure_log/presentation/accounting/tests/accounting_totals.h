// The totals of accounting rows as the core sums them, for fixtures that build reports by hand.
#pragma once

#include <vector>

#include "api/records.h"

namespace client::procedure_log {

inline void addToTotals(api::AccountingTotals& to, const api::AccountingRow& row) {
  ++to.procedures;
  to.over_fee += row.over_fee.value_or(0);
  to.ccam += row.ccam;
  to.total += row.total;
  to.redevance += row.redevance;
  to.net += row.net;
  to.received += row.received;
  to.outstanding += row.outstanding;
  to.to_collect += row.outstanding > 0 ? 1 : 0;
  to.pending += row.complete ? 0 : 1;
  to.unpriced += row.priced ? 0 : 1;
}

inline api::AccountingTotals totalsOf(const std::vector<api::AccountingRow>& rows) {
  api::AccountingTotals totals;
  for (const api::AccountingRow& row : rows) addToTotals(totals, row);
  return totals;
}

}  // namespace client::procedure_log
