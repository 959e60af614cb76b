// A document's lineage. Clearing or rebuilding a document starts a new generation that
// shares no history with the old one; the generation travels with every sync message so
// that devices know which document a message is for and which lineage outranks another.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "crdt/types.h"
#include "record/reader.h"

namespace foundation::crdt {

using GenerationRandom = std::array<std::uint8_t, 8>;

// What identifies a generation. Ordered by counter, then by the random bytes read as an
// unsigned big-endian number.
struct GenerationId {
  std::uint32_t counter = 0;
  GenerationRandom random{};
  friend auto operator<=>(const GenerationId&, const GenerationId&) = default;
  friend bool operator==(const GenerationId&, const GenerationId&) = default;
};

// One actor's highest change sequence number in a left document.
struct ClockEntry {
  ::crdt::ActorId actor;
  std::uint64_t seq = 0;
  bool operator==(const ClockEntry&) const = default;
};

// The record of a generation that a lineage left, as seen by the device that started over.
struct Step {
  std::uint32_t counter = 0;
  GenerationRandom random{};
  std::vector<ClockEntry> clock;

  GenerationId id() const { return {counter, random}; }
  bool operator==(const Step&) const = default;
};

inline constexpr std::size_t kMaxSteps = 8;

struct Generation {
  std::uint32_t counter = 0;
  GenerationRandom random{};
  std::vector<::crdt::ChangeHash> heads;  // empty for a cleared generation
  std::vector<Step> steps;                // newest first, at most kMaxSteps
  bool cleared = false;

  // Counter 0, zero random bytes, nothing else.
  static Generation initial() { return {}; }

  GenerationId id() const { return {counter, random}; }

  std::vector<std::uint8_t> encode() const;
  void encode_into(std::vector<std::uint8_t>& out) const;
  // The whole input must be one generation.
  [[nodiscard]] static record::Decoded<Generation> decode(std::span<const std::uint8_t> bytes);
  // One generation read in place, for records that embed it.
  [[nodiscard]] static record::Decoded<Generation> read(record::Reader& reader);

  // Identity and order only: heads, steps and the cleared mark take no part.
  friend std::strong_ordering operator<=>(const Generation& a, const Generation& b) {
    return a.id() <=> b.id();
  }
  friend bool operator==(const Generation& a, const Generation& b) { return a.id() == b.id(); }
};

std::ostream& operator<<(std::ostream& out, const GenerationId& id);
std::ostream& operator<<(std::ostream& out, const Generation& generation);

}  // namespace foundation::crdt
