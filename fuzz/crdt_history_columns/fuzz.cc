// Change records in columns, as a save's history segment holds them once inflated. The
// first two bytes give the record count and the next four the size the records claim; the
// rest is the columns. Whatever rebuilds goes into columns again and rebuilds the same.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "../../libs/crdt/src/history_columns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::size_t count = data[0] | (std::size_t{data[1]} << 8);
  const std::uint64_t raw_size = data[2] | (std::uint64_t{data[3]} << 8) | (std::uint64_t{data[4]} << 16) |
                                 (std::uint64_t{data[5]} << 24);
  const std::span<const std::uint8_t> columns(data + 6, size - 6);
  std::vector<std::uint8_t> records;
  if (!crdt::detail::decode_history_columns(columns, count, raw_size, records)) return 0;
  if (records.size() != raw_size) std::abort();
  for (const std::uint64_t base : {std::uint64_t{0}, std::uint64_t{1} << 40}) {
    const auto again = crdt::detail::encode_history_columns(records, count, base);
    std::vector<std::uint8_t> back;
    if (again.empty() || !crdt::detail::decode_history_columns(again, count, raw_size, back) || back != records)
      std::abort();
  }
  return 0;
}
