// The surgeries performed in one entry, and how they are arranged by laterality: a
// bilateral entry holds each surgery type at most twice, on opposite sides; any other
// entry holds it once, its side carried by the entry's laterality.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "modules/procedure_log/domain/fees/billing.h"
#include "modules/procedure_log/domain/values/values.h"
#include "uuid/uuid.h"

namespace procedure_log::domain::surgery {

struct PerformedSurgery {
  uuid::Uuid surgery_type_id;
  std::optional<values::LimbSide> side;

  friend bool operator==(const PerformedSurgery&, const PerformedSurgery&) = default;
};

// The surgery types in order of first occurrence, each once.
std::vector<uuid::Uuid> distinct_items(std::span<const PerformedSurgery> surgeries);

// Bilateral: at most two of each type, a pair on opposite sides (the first keeps its own
// side when it has one). Otherwise: the first of each type, without side.
std::vector<PerformedSurgery> normalized_surgeries(std::vector<PerformedSurgery> surgeries,
                                                   std::optional<values::Laterality> laterality);

}  // namespace procedure_log::domain::surgery

namespace procedure_log::domain::billing {

CountMap occurrences(std::span<const surgery::PerformedSurgery> surgeries);

}  // namespace procedure_log::domain::billing
