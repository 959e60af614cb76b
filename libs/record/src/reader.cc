#include "record/reader.h"

#include "record/utf8.h"

namespace record {

Decoded<std::uint8_t> Reader::u8() {
  if (pos_ >= data_.size()) return fail(DecodeErrorKind::truncated);
  return data_[pos_++];
}

Decoded<bool> Reader::boolean() {
  auto b = u8();
  if (!b) return result::unexpected(b.error());
  if (*b > 1) return fail(DecodeErrorKind::invalid_bool, pos_ - 1);
  return *b == 1;
}

Decoded<std::uint64_t> Reader::varint(std::size_t max_bytes, std::uint64_t max_value) {
  // Most varints are one byte: small counts, tags, id deltas.
  if (pos_ < data_.size() && data_[pos_] < 0x80 && max_bytes > 0) {
    const std::uint64_t value = data_[pos_];
    if (value > max_value) return fail(DecodeErrorKind::out_of_range, pos_);
    ++pos_;
    return value;
  }
  if (max_bytes > 10) max_bytes = 10;
  const std::size_t start = pos_;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < max_bytes; ++i) {
    if (pos_ >= data_.size()) return fail(DecodeErrorKind::truncated, start);
    const std::uint8_t byte = data_[pos_++];
    const std::uint64_t group = byte & 0x7F;
    const unsigned shift = static_cast<unsigned>(7 * i);  // at most 63: max_bytes <= 10
    if (((group << shift) >> shift) != group) return fail(DecodeErrorKind::out_of_range, start);
    value |= group << shift;
    if ((byte & 0x80) == 0) {
      if (value > max_value) return fail(DecodeErrorKind::out_of_range, start);
      return value;
    }
  }
  return fail(DecodeErrorKind::varint_too_long, start);
}

Decoded<std::int64_t> Reader::i64() {
  auto v = u64();
  if (!v) return result::unexpected(v.error());
  return static_cast<std::int64_t>((*v >> 1) ^ (~(*v & 1) + 1));
}

Decoded<std::size_t> Reader::count(std::size_t min_item_size) {
  const std::size_t start = pos_;
  auto n = u64();
  if (!n) return result::unexpected(n.error());
  if (min_item_size == 0) min_item_size = 1;
  if (*n > remaining() / min_item_size) return fail(DecodeErrorKind::count_too_large, start);
  return static_cast<std::size_t>(*n);
}

Decoded<std::span<const std::uint8_t>> Reader::raw(std::size_t n) {
  if (n > remaining()) return fail(DecodeErrorKind::truncated);
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

Decoded<std::vector<std::uint8_t>> Reader::bytes() {
  const std::size_t start = pos_;
  auto n = u64();
  if (!n) return result::unexpected(n.error());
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
  if (!at_end()) return fail(DecodeErrorKind::trailing_bytes);
  return {};
}

}  // namespace record
