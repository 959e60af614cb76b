/*
 * Holds the out-of-line half of the reader: longer varints, bad booleans, length-prefixed fields
 * and the final check. Errors inside a field point to its first byte, not to where reading
 * stopped.
 */
#include "record/reader.h"

#include "record/utf8.h"

namespace record {

Decoded<bool> Reader::boolean_slow() {
  auto b = u8();
  if (!b) return result::unexpected(b.error());
  // u8 has already moved on, hence the step back.
  if (*b > 1) return fail(DecodeErrorKind::invalid_bool, pos_ - 1);
  return *b == 1;
}

Decoded<std::uint64_t> Reader::varint_slow(std::size_t max_bytes, std::uint64_t max_value) {
  if (max_bytes > 10) max_bytes = 10;
  const std::size_t start = pos_;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < max_bytes; ++i) {
    if (pos_ >= data_.size()) return fail(DecodeErrorKind::truncated, start);
    const std::uint8_t byte = data_[pos_++];
    const std::uint64_t group = byte & 0x7F;
    const unsigned shift = static_cast<unsigned>(7 * i);  // at most 63: max_bytes <= 10
    // Shifting back reveals lost bits: in the tenth byte the shift is 63, so a group of 2 would
    // vanish.
    if (((group << shift) >> shift) != group) return fail(DecodeErrorKind::out_of_range, start);
    value |= group << shift;
    if ((byte & 0x80) == 0) {
      if (value > max_value) return fail(DecodeErrorKind::out_of_range, start);
      return value;
    }
  }
  return fail(DecodeErrorKind::varint_too_long, start);
}

Decoded<std::vector<std::uint8_t>> Reader::bytes() {
  const std::size_t start = pos_;
  auto n = u64();
  if (!n) return result::unexpected(n.error());
  // Compared as 64 bits before the cast, and before anything is allocated.
  if (*n > remaining()) return fail(DecodeErrorKind::truncated, start);
  auto r = raw(static_cast<std::size_t>(*n));
  return std::vector<std::uint8_t>(r->begin(), r->end());
}

Decoded<std::string> Reader::text() {
  const std::size_t start = pos_;
  auto n = u64();
  if (!n) return result::unexpected(n.error());
  if (*n > remaining()) return fail(DecodeErrorKind::truncated, start);
  auto r = raw(static_cast<std::size_t>(*n));
  std::string s(reinterpret_cast<const char*>(r->data()), r->size());
  if (!valid_utf8(s)) return fail(DecodeErrorKind::invalid_utf8, start);
  return s;
}

Decoded<void> Reader::finish() const {
  // Bytes declared but not yet present count as unread too.
  if (!at_end() || unread_ > 0) return fail(DecodeErrorKind::trailing_bytes);
  return {};
}

}  // namespace record
