/*
 * Checks one entry's over-fee against the convention's rules and returns the findings, gravest
 * first. Rules tied to a sector run only for a contracted profile; the written estimate is checked
 * for everyone. Each check appends independently, and a final stable sort ranks the list.
 */
#include "modules/procedure_log/domain/compliance/rules.h"

#include <algorithm>
#include <limits>

namespace procedure_log::domain::compliance {

// The date is ignored, which is why assess can use default terms directly.
ConventionTerms ConventionTerms::on(const calendar::CalendarDate&) { return ConventionTerms{}; }

namespace rules {

namespace {

__extension__ typedef __int128 Int128;

using profile::Sector;
using Reason = fees::OverFeeReason;

// over-fee × 10000 / total, truncated; the product is formed in 128 bits so that no
// total, however small, can overflow it.
std::int64_t ratio_basis_points(std::int64_t over_fee, std::int64_t total) {
  // The total must not be zero; assess calls this only for a positive one. Truncation keeps a
  // ratio just under the threshold from being rounded up to it.
  const Int128 ratio = static_cast<Int128>(over_fee) * 10000 / total;
  if (ratio > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ratio);
}

}  // namespace

std::vector<Finding> assess(const std::optional<profile::BillingProfile>& profile,
                            const entry::BillingDetails& billing, std::int64_t tariff_total) {
  std::vector<Finding> out;
  if (!billing.over_fee || billing.over_fee->cents() <= 0) return out;
  const std::int64_t over_fee = billing.over_fee->cents();
  const ConventionTerms terms;
  const auto reason = billing.over_fee_reason;

  if (profile && profile->sector() != Sector::not_contracted) {
    const Sector sector = profile->sector();
    // An empty reason also differs from patient_requirement, so a missing reason raises the
    // finding.
    if (billing.beneficiary == fees::Beneficiary::c2s && reason != Reason::patient_requirement)
      out.push_back({RuleId::over_fee_on_c2s, Severity::danger, std::nullopt});
    if (billing.emergency) out.push_back({RuleId::over_fee_in_emergency, Severity::danger, std::nullopt});
    // In sector 1 an over-fee yields exactly one of these four findings, according to its reason.
    if (sector == Sector::sector_1) {
      if (!reason) {
        out.push_back({RuleId::reason_missing_in_sector_1, Severity::warning, std::nullopt});
      } else if (*reason == Reason::patient_requirement) {
        out.push_back({RuleId::particular_requirement, Severity::info, std::nullopt});
      } else if (*reason == Reason::outside_care_pathway) {
        out.push_back({RuleId::outside_care_pathway, Severity::info, terms.outside_pathway_cap});
      } else {
        out.push_back({RuleId::free_fees_in_sector_1, Severity::danger, std::nullopt});
      }
    } else if (reason == Reason::patient_requirement) {
      out.push_back({RuleId::particular_requirement, Severity::info, std::nullopt});
    }
    if ((sector == Sector::sector_1_permanent_overfee || sector == Sector::sector_2) && tariff_total > 0) {
      const std::int64_t ratio = ratio_basis_points(over_fee, tariff_total);
      if (ratio >= terms.excessive_rate)
        out.push_back({RuleId::over_fee_above_reference, Severity::info, ratio});
    }
  }
  // Inclusive: 7000 cents triggers it, 6999 does not. A given estimate lowers the severity but
  // keeps the finding.
  if (over_fee >= terms.written_estimate_from) {
    out.push_back({RuleId::written_estimate, billing.estimate_given ? Severity::info : Severity::warning,
                   terms.written_estimate_from});
  }
  // Severity is declared from info to danger, so the greater value goes first; stability keeps
  // equal ones in the order of the checks above.
  std::stable_sort(out.begin(), out.end(),
                   [](const Finding& a, const Finding& b) { return a.severity > b.severity; });
  return out;
}

}  // namespace rules

}  // namespace procedure_log::domain::compliance
