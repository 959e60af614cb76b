/*
 * Cleans, checks and adds up the payments of an entry, then works out what is still due and which
 * amounts to suggest. PaymentSummary::of takes its totals from PaymentDetails, and the two lookups
 * search the suggestions it stored. Neither the sums nor the summary call validate(), so
 * arithmetic runs in 128 bits and is clamped when it returns to 64.
 */
#include "modules/procedure_log/domain/payment/payment.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "foundation/text/label.h"

namespace procedure_log::domain::payment {
namespace {

__extension__ typedef __int128 Wide;

// The clamp must come before the cast, which would otherwise drop the high bits and could turn a
// huge total negative.
std::int64_t saturate(Wide value) {
  constexpr Wide kMax = std::numeric_limits<std::int64_t>::max();
  constexpr Wide kMin = std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::clamp(value, kMin, kMax));
}

Wide absolute(Wide value) { return value < 0 ? -value : value; }

}  // namespace

PaymentDetails PaymentDetails::normalized() && {
  for (auto& p : payments) p.reference = foundation::text::clean_label(p.reference).value_or(std::string());
  // The id settles payments of the same day, so the order does not depend on input order unless
  // both date and id are equal.
  std::stable_sort(payments.begin(), payments.end(), [](const Payment& a, const Payment& b) {
    return std::tie(a.date, a.id) < std::tie(b.date, b.id);
  });
  return std::move(*this);
}

result::Result<void, DomainError> PaymentDetails::validate() const {
  if (payments.size() > kMaxPayments) return result::unexpected(DomainError::InvalidPayment);
  for (std::size_t i = 0; i < payments.size(); ++i) {
    const auto& p = payments[i];
    RESULT_TRY_VOID(values::require_supported_date(p.date));
    if (p.amount_cents <= 0) return result::unexpected(DomainError::InvalidPayment);
    // Larger amounts would be saved and then dropped by the entries reader.
    if (p.amount_cents > values::Money::kMaxCents) return result::unexpected(DomainError::InvalidAmount);
    if (foundation::text::char_count(p.reference) > kMaxReferenceChars) {
      return result::unexpected(DomainError::InvalidPayment);
    }
    // Comparing with earlier payments only finds each duplicate pair once. The size check above
    // keeps this to 1,225 comparisons at most.
    for (std::size_t j = 0; j < i; ++j) {
      if (payments[j].id == p.id) return result::unexpected(DomainError::InvalidPayment);
    }
  }
  return {};
}

std::int64_t PaymentDetails::received() const {
  Wide sum = 0;
  for (const auto& p : payments) sum += p.amount_cents;
  return saturate(sum);
}

std::int64_t PaymentDetails::received_as(PaymentKind kind) const {
  Wide sum = 0;
  for (const auto& p : payments) {
    if (p.kind == kind) sum += p.amount_cents;
  }
  return saturate(sum);
}

PaymentSummary PaymentSummary::of(std::optional<std::int64_t> ccam_cents,
                                  std::optional<values::Money> over_fee, const PaymentDetails& details) {
  PaymentSummary summary;
  summary.ccam = ccam_cents;
  summary.over_fee = over_fee ? over_fee->cents() : 0;
  summary.received = details.received();
  summary.settled = details.settled;
  if (summary.settled) return summary;

  // Negative when more over-fee came in than was asked; the tests for a positive amount below then
  // leave it out.
  const auto over_fee_part = saturate(Wide{summary.over_fee} - details.received_as(PaymentKind::over_fee));
  if (!ccam_cents) {
    // Nothing is known to be outstanding: only the over-fee still expected.
    if (over_fee_part > 0) summary.suggestions.push_back({over_fee_part, PaymentKind::over_fee});
    return summary;
  }
  const auto outstanding = summary.outstanding_cents();
  if (outstanding <= 0) return summary;
  // Capped by the outstanding total, because payments of another kind or none lower the balance
  // but not this part. With 10000 due and 3000 received as other kinds, the part stays 10000 but
  // 7000 is suggested.
  const auto ccam_part =
      std::min(saturate(Wide{*ccam_cents} - details.received_as(PaymentKind::ccam)), outstanding);
  if (ccam_part > 0) summary.suggestions.push_back({ccam_part, PaymentKind::ccam});
  if (std::min(over_fee_part, outstanding) > 0) {
    summary.suggestions.push_back({std::min(over_fee_part, outstanding), PaymentKind::over_fee});
  }
  // The balance is added only when no part already equals it; otherwise suggestion_for would find
  // that amount twice and lose its kind.
  const bool listed = std::any_of(summary.suggestions.begin(), summary.suggestions.end(),
                                  [&](const PaymentSuggestion& s) { return s.amount_cents == outstanding; });
  if (!listed) summary.suggestions.push_back({outstanding, std::nullopt});
  return summary;
}

std::int64_t PaymentSummary::outstanding_cents() const {
  if (!ccam || settled) return 0;
  return std::max<std::int64_t>(0, saturate(Wide{*ccam} + over_fee - received));
}

std::optional<std::optional<PaymentKind>> PaymentSummary::suggestion_for(std::int64_t amount_cents) const {
  std::optional<std::optional<PaymentKind>> found;
  for (const auto& s : suggestions) {
    if (s.amount_cents != amount_cents) continue;
    // The outer optional is filled and the inner one empty: the amount is known, its kind
    // ambiguous. Returning nullopt here would say that no suggestion matches.
    if (found) return std::optional<PaymentKind>();
    found = s.kind;
  }
  return found;
}

std::optional<PaymentSuggestion> PaymentSummary::suggestion_near(std::int64_t amount_cents,
                                                                 std::int64_t tolerance) const {
  std::optional<PaymentSuggestion> best;
  Wide best_distance = 0;
  for (const auto& s : suggestions) {
    const Wide distance = absolute(Wide{s.amount_cents} - amount_cents);
    if (distance > tolerance) continue;
    // The strict comparison keeps the earlier suggestion when two are equally near.
    if (!best || distance < best_distance) {
      best = s;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace procedure_log::domain::payment
