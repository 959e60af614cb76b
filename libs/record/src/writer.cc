/*
 * Appends varints and length-prefixed texts and byte strings to the buffer.
 */
#include "record/writer.h"

namespace record {

void Writer::varint(std::uint64_t v) {
  while (v >= 0x80) {
    // Low seven bits go first: 300 becomes 0xAC 0x02.
    buf_.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  buf_.push_back(static_cast<std::uint8_t>(v));
}

void Writer::text(std::string_view s) {
  count(s.size());
  buf_.insert(buf_.end(), s.begin(), s.end());
}

void Writer::bytes(std::span<const std::uint8_t> b) {
  count(b.size());
  raw(b);
}

}  // namespace record
