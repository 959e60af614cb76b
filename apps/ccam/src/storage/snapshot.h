// The reference snapshot: "CCAM", the format number 1 (16-bit little-endian),
// then the whole reference as one compact record with every label interned once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "domain/nomenclature.h"
#include "result/result.h"
#include "storage/error.h"

namespace ccam::storage {

inline constexpr std::uint16_t kSnapshotFormat = 1;

// The same reference always gives the same bytes.
std::vector<std::uint8_t> encode(const domain::Nomenclature& reference);
result::Result<domain::Nomenclature, SnapshotError> decode(std::span<const std::uint8_t> bytes);
// Decodes the snapshot built into the library, anew at every call.
result::Result<domain::Nomenclature, SnapshotError> bundled();
// The bytes of the built-in snapshot.
std::span<const std::uint8_t> bundled_bytes();

}  // namespace ccam::storage
