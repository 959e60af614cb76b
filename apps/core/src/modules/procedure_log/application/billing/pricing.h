// Pricing: the fee quote of one logbook entry over the coding reference and the
// practitioner's billing profile (priced acts with their coding choices, issues and
// suggested complements, the payment summary and the fee-rule findings), and the
// entry's payment state computed from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modules/procedure_log/application/settlement/settlement.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/compliance/findings.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/payment/payment.h"
#include "modules/procedure_log/domain/reference/act_reference.h"
#include "uuid/uuid.h"

namespace procedure_log::application::billing {

using domain::reference::BillingIssue;
using domain::reference::TariffGrid;
using domain::reference::TariffLine;

struct QuoteLine {
  TariffLine line;
  std::optional<std::string> code;  // as found on the act's list item
  uuid::Uuid act_id;
  std::optional<domain::values::LimbSide> side;  // attributed by the quote
  bool operator==(const QuoteLine&) const = default;
};

struct ProcedureQuote {
  std::optional<TariffGrid> grid;
  std::vector<QuoteLine> lines;  // one per billed act, in billed order
  // Saturating sum of the priced lines' amounts; absent without a billing profile.
  std::optional<std::int64_t> total;
  std::vector<BillingIssue> issues;
  domain::payment::PaymentSummary payment;
  std::vector<domain::compliance::Finding> findings;

  // An issue of a halting kind, general or on a line.
  bool is_blocked() const;
  // No profile or outside the history, or a line not in the reference or without tariff.
  bool has_unknown_tariff() const;
  bool operator==(const ProcedureQuote&) const = default;
};

// The payment state that `quote`, the quote of `content`, settles.
domain::payment::Settled settled(const domain::entry::ProcedureContent& content, const ProcedureQuote& quote);

// Sum of two amounts, clamped to the 64-bit range: a reference may carry any price.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

// The sides the quote attributes, only in a bilateral intervention: an act given a side
// keeps it; an act without one that has exactly one twin (`same` tells which acts are
// the same) takes the side opposite to the twin's, or left then right in order when
// neither has one. Outside a bilateral intervention no act has a side.
std::vector<std::optional<domain::values::LimbSide>> attribute_sides(
    bool bilateral, std::span<const std::optional<domain::values::LimbSide>> given,
    const std::function<bool(std::size_t, std::size_t)>& same);

// Borrows the catalog lookup and the port for its lifetime: build one per request or
// batch, never keep it.
class Pricing final : public settlement::Settlements {
 public:
  Pricing(const domain::catalog::CatalogIndex& catalog, const domain::reference::ActReference& reference,
          std::optional<domain::profile::BillingProfile> profile)
      : catalog_(catalog), reference_(reference), profile_(std::move(profile)) {}

  // Never fails: every problem is an issue.
  ProcedureQuote quote(const domain::entry::ProcedureContent& content) const;
  domain::payment::Settled of(const domain::entry::ProcedureEntry& entry) const override;

 private:
  const domain::catalog::CatalogIndex& catalog_;
  const domain::reference::ActReference& reference_;
  std::optional<domain::profile::BillingProfile> profile_;
};

// A `Pricing` behind the register's settlements interface, in the form the register
// service takes its fee calculator: it borrows the index and the reference the same way.
std::unique_ptr<settlement::Settlements> make_pricing(const domain::catalog::CatalogIndex& catalog,
                                                      const domain::reference::ActReference& reference,
                                                      const std::optional<domain::profile::BillingProfile>& profile);

}  // namespace procedure_log::application::billing
