// The payment state of an entry as the fee calculator settles it: its payment summary,
// the fee-rule findings of its quote, and whether its tariff is unknown or its billing
// halted. The register shows it; the fee side computes it.
#pragma once

#include <vector>

#include "modules/procedure_log/domain/compliance/findings.h"
#include "modules/procedure_log/domain/payment/payment.h"

namespace procedure_log::domain::payment {

struct Settled {
  PaymentSummary payment;
  std::vector<compliance::Finding> findings;
  bool unknown_tariff = false;
  bool halted = false;

  friend bool operator==(const Settled&, const Settled&) = default;
};

}  // namespace procedure_log::domain::payment
