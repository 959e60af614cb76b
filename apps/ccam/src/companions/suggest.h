// Companion suggestions: the acts usually coded with the ones already coded, each
// scored against the strongest and flagged when adding it would break a rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "companions/table.h"
#include "domain/nomenclature.h"

namespace ccam::companions {

// Merging state of one candidate.
struct Rank {
  std::size_t best_position = 0;  // smallest 0-based position in the coded acts' lists
  std::uint32_t strength = 0;     // sum of its frequencies there, hundredths of a percent
};

struct Companion {
  domain::ActCode act;
  std::uint16_t score = 0;  // thousandths; 1000 for the strongest
  bool warning = false;     // incompatible with a coded act, or a complement nothing coded accepts
  bool operator==(const Companion&) const = default;
};

inline constexpr std::size_t kMaxSuggestions = 20;

// At most 20, best first. Coded acts may come in any order, repeated.
std::vector<Companion> suggest(const domain::Nomenclature& reference, const Companions& table,
                               std::span<const domain::ActCode> coded, const domain::Date& date);

}  // namespace ccam::companions
