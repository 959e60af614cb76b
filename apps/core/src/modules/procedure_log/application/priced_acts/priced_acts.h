// The billed acts of one entry with their labels and prices, in association order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modules/procedure_log/application/billing/pricing.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"

namespace procedure_log::application::priced_acts {

struct PricedAct {
  std::optional<std::string> code;
  // The list item's label, else the act version's long label, else empty.
  std::string label;
  std::optional<domain::values::LimbSide> side;
  std::vector<domain::reference::AppliedModifier> modifiers;
  std::optional<std::int64_t> price;  // when the line was priced
  // The code the line was priced under; none for a line priced under none or left unpriced.
  std::optional<domain::billing::AssociationCode> association;

  // One per quote line: acts priced under an association code first, by code (1 to 5),
  // then the others; equal keys keep the billed order.
  static std::vector<PricedAct> list(billing::ProcedureQuote quote, const domain::catalog::CatalogIndex& catalog);

  friend bool operator==(const PricedAct&, const PricedAct&) = default;
};

}  // namespace procedure_log::application::priced_acts
