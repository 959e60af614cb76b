/*
 * Frames the reference record with a six-byte header. The decoder checks magic, format and record
 * in that order, so a foreign file is not reported as corrupted.
 */
#include "storage/snapshot.h"

#include "record/reader.h"
#include "record/writer.h"
#include "storage/dto.h"

namespace ccam::storage {

namespace {
constexpr std::uint8_t kMagic[4] = {'C', 'C', 'A', 'M'};
// More than twice an official release, so that one is written without regrowing.
constexpr std::size_t kEncodeReserve = 8 * 1024 * 1024;
}  // namespace

std::vector<std::uint8_t> encode(const domain::Nomenclature& reference) {
  record::Writer w;
  w.reserve(kEncodeReserve);
  w.raw(kMagic);
  // Low byte first, as decode reads it: format 1 becomes the bytes 1, 0.
  w.u8(kSnapshotFormat & 0xFF);
  w.u8(kSnapshotFormat >> 8);
  dto::Snapshot::from_domain(reference).write(w);
  return w.take();
}

result::Result<domain::Nomenclature, SnapshotError> decode(std::span<const std::uint8_t> bytes) {
  // The size test comes first because the reads after it are unchecked.
  if (bytes.size() < 6 || !std::equal(bytes.begin(), bytes.begin() + 4, kMagic))
    return result::unexpected(SnapshotError::not_a_snapshot());
  const auto format = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
  if (format != kSnapshotFormat) return result::unexpected(SnapshotError::unsupported_format(format));
  record::Reader r(bytes.subspan(6));
  auto snapshot = dto::Snapshot::read(r);
  // Bytes left after a complete record also count as corruption.
  if (!snapshot || !r.at_end()) return result::unexpected(SnapshotError::corrupted());
  return std::move(*snapshot).into_domain();
}


}  // namespace ccam::storage
