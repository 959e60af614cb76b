/*
 * Arranges the surgeries of an entry by laterality and lists or counts them by type. Normalising
 * first cuts the repeats of each type, then settles the sides; the pairing step relies on that
 * cut, since it looks for a single partner.
 */
#include "modules/procedure_log/domain/entry/surgery.h"

#include <algorithm>

namespace procedure_log::domain::surgery {
namespace {

using values::LimbSide;

LimbSide opposite(LimbSide side) { return side == LimbSide::left ? LimbSide::right : LimbSide::left; }

}  // namespace

std::vector<uuid::Uuid> distinct_items(std::span<const PerformedSurgery> surgeries) {
  std::vector<uuid::Uuid> ids;
  for (const auto& s : surgeries) {
    if (std::find(ids.begin(), ids.end(), s.surgery_type_id) == ids.end()) ids.push_back(s.surgery_type_id);
  }
  return ids;
}

std::vector<PerformedSurgery> normalized_surgeries(std::vector<PerformedSurgery> surgeries,
                                                   std::optional<values::Laterality> laterality) {
  billing::CountMap seen;
  // An absent laterality also differs from bilateral and takes this branch.
  if (laterality != values::Laterality::bilateral) {
    std::erase_if(surgeries, [&](const PerformedSurgery& s) { return ++seen[s.surgery_type_id] > 1; });
    for (auto& s : surgeries) s.side.reset();
    return surgeries;
  }
  std::erase_if(surgeries, [&](const PerformedSurgery& s) { return ++seen[s.surgery_type_id] > 2; });
  for (auto first = surgeries.begin(); first != surgeries.end(); ++first) {
    const auto second = std::find_if(first + 1, surgeries.end(), [&](const PerformedSurgery& s) {
      return s.surgery_type_id == first->surgery_type_id;
    });
    // Skips a type present once, whose side stays as given, and the second of a pair already
    // handled.
    if (second == surgeries.end()) continue;
    // With no side on the first and left on the second, the first becomes right; with neither set,
    // the pair becomes left, right.
    if (!first->side) first->side = second->side ? opposite(*second->side) : LimbSide::left;
    second->side = opposite(*first->side);
  }
  return surgeries;
}

}  // namespace procedure_log::domain::surgery

namespace procedure_log::domain::billing {

CountMap occurrences(std::span<const surgery::PerformedSurgery> surgeries) {
  CountMap counts;
  for (const auto& s : surgeries) ++counts[s.surgery_type_id];
  return counts;
}

}  // namespace procedure_log::domain::billing
