// A save's change records in columns: the same records as a segment of a version-4 save
// holds, with their fields sorted by kind into streams that deflate far better than the
// records one after another (a register's entries differ in few fields, which interleaved
// break every match). Object ids are written relative to the op, map keys as indices into
// the segment's table, and each key's value as a repeat or a difference from the last one
// it held. The records come back byte for byte, so bodies hash as they did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace crdt::detail {

// `records` holds `count` change records whose counters are relative to `base` (the
// greatest op counter of the records before them). Empty when a record does not read: the
// caller keeps the records as they are. A body that does not read as a change body the way
// this library writes one is carried whole, so anything a peer sent comes back unchanged.
std::vector<std::uint8_t> encode_history_columns(std::span<const std::uint8_t> records, std::size_t count,
                                                 std::uint64_t base);

// Rebuilds the records into `out`; false unless they take exactly `raw_size` bytes. Never
// holds more than `raw_size` bytes of output, whatever the columns claim.
bool decode_history_columns(std::span<const std::uint8_t> columns, std::size_t count, std::uint64_t raw_size,
                            std::vector<std::uint8_t>& out);

}  // namespace crdt::detail
