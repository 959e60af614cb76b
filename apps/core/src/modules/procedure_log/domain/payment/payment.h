// The payments received for one entry, their normalisation and validation, and the
// payment summary: what is expected, what came in, and the amounts most likely to be
// recorded next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/domain/values/values.h"
#include "result/result.h"
#include "uuid/uuid.h"

namespace procedure_log::domain::payment {

// The most payments one entry holds.
inline constexpr std::size_t kMaxPayments = 50;
// The longest payment reference, in Unicode scalar values.
inline constexpr std::size_t kMaxReferenceChars = 80;

struct Payment {
  uuid::Uuid id;  // unique within its entry
  calendar::CalendarDate date;
  std::string reference;  // empty when none
  std::int64_t amount_cents = 0;
  std::optional<PaymentKind> kind;

  friend bool operator==(const Payment&, const Payment&) = default;
};

struct PaymentDetails {
  std::vector<Payment> payments;
  bool settled = false;  // the user declared the payments complete

  // References cleaned, payments ordered by date then id (a stable sort).
  PaymentDetails normalized() &&;
  // At most 50 payments; for each in order: a supported date (`InvalidDate`), an amount
  // above 0 (`InvalidPayment`) and at most 1,000,000 € (`InvalidAmount`), a reference of
  // at most 80 characters and an id not seen before (`InvalidPayment`).
  [[nodiscard]] result::Result<void, DomainError> validate() const;
  // Sums saturate, so that unchecked details cannot overflow.
  std::int64_t received() const;
  std::int64_t received_as(PaymentKind kind) const;

  friend bool operator==(const PaymentDetails&, const PaymentDetails&) = default;
};

struct PaymentSuggestion {
  std::int64_t amount_cents = 0;
  std::optional<PaymentKind> kind;  // none for the balance of everything outstanding

  friend bool operator==(const PaymentSuggestion&, const PaymentSuggestion&) = default;
};

struct PaymentSummary {
  std::optional<std::int64_t> ccam;  // none when no CCAM total is known
  std::int64_t over_fee = 0;
  std::int64_t received = 0;
  bool settled = false;
  std::vector<PaymentSuggestion> suggestions;

  // The CCAM total may be a saturated quote total: every sum here saturates.
  static PaymentSummary of(std::optional<std::int64_t> ccam_cents, std::optional<values::Money> over_fee,
                           const PaymentDetails& details);

  // Cents still due: 0 when settled or when no CCAM total is known.
  std::int64_t outstanding_cents() const;
  // None when no suggestion has that amount; otherwise the kind to propose, itself none
  // for the balance or when several suggestions share the amount.
  std::optional<std::optional<PaymentKind>> suggestion_for(std::int64_t amount_cents) const;
  // The nearest suggestion within the tolerance, the earlier one on a tie.
  std::optional<PaymentSuggestion> suggestion_near(std::int64_t amount_cents, std::int64_t tolerance) const;

  friend bool operator==(const PaymentSummary&, const PaymentSummary&) = default;
};

}  // namespace procedure_log::domain::payment
