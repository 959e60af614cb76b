// Keeping the sides of an entry's surgeries consistent: a surgery type appears once, or
// twice on a bilateral entry with one side each; and counting act codes with repeats.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/records.h"

namespace client::procedure_log {

using Surgeries = std::vector<api::SurgeryInput>;

// At most one entry per surgery type (two when bilateral, with opposite sides); later
// repeats dropped; without the flag every side is cleared.
Surgeries normalizedSurgeries(const Surgeries& surgeries, bool bilateral);
// The entry at `position` takes `side`; its pair, if any, the opposite one. A paired
// entry cannot lose its side, and a position out of range changes nothing.
Surgeries withSurgerySide(const Surgeries& surgeries, std::size_t position, std::optional<api::LimbSide> side);
// The surgeries of the chosen types, in their order, reusing the current entries (and so
// their sides) occurrence by occurrence.
Surgeries surgeriesFor(const Surgeries& current, const std::vector<api::IdText>& ids, bool bilateral);

struct SurgeryInputs {
  // In order of first appearance.
  static std::vector<api::IdText> distinctIds(const Surgeries& surgeries);
};

// How often each act code occurs, in order of first appearance. Two counts are equal when
// they hold the same codes the same number of times, whatever their order.
class ActCounts {
 public:
  void add(std::string_view code);
  int countOf(std::string_view code) const;
  const std::vector<std::pair<std::string, int>>& entries() const { return entries_; }
  friend bool operator==(const ActCounts& a, const ActCounts& b);

 private:
  std::vector<std::pair<std::string, int>> entries_;
};

template <class Codes>
ActCounts actCounts(const Codes& codes) {
  ActCounts counts;
  for (const auto& code : codes) counts.add(std::string_view(code));
  return counts;
}

}  // namespace client::procedure_log
