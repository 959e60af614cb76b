// Reader of the compact binary record encoding. Every malformed input is an error
// value; nothing is reserved from a count larger than the remaining bytes could hold,
// nor more memory than the remaining bytes.
//
// Varints: the reader accepts a longer-than-shortest form as long as it stays within
// the field's byte limit (3 bytes for 16-bit, 5 for 32-bit, 10 for 64-bit values and
// counts) and the value fits the width; the writer always writes the shortest form.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "record/error.h"
#include "result/result.h"

namespace record {

template <class T>
using Decoded = result::Result<T, DecodeError>;

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> input) : data_(input) {}
  // `input` is the start of a longer record whose `unread` further bytes are not there yet
  // (a stream still inflating): counts are bounded by all the bytes the record declares, and
  // reading past `input` fails as truncated, which then says nothing about the whole.
  Reader(std::span<const std::uint8_t> input, std::size_t unread) : data_(input), unread_(unread) {}

  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  // What is left of the whole record, the bytes not there yet included.
  std::size_t declared_remaining() const { return remaining() + unread_; }
  bool at_end() const { return pos_ == data_.size(); }

  // The common one-byte forms are read here, inline; longer forms and errors out of line.
  Decoded<std::uint8_t> u8() {
    if (pos_ < data_.size()) [[likely]]
      return data_[pos_++];
    return fail(DecodeErrorKind::truncated);
  }
  Decoded<bool> boolean() {
    if (pos_ < data_.size() && data_[pos_] <= 1) [[likely]]
      return data_[pos_++] == 1;
    return boolean_slow();
  }
  Decoded<std::uint16_t> u16() { return narrow<std::uint16_t>(3); }
  Decoded<std::uint32_t> u32() { return narrow<std::uint32_t>(5); }
  Decoded<std::uint64_t> u64() { return varint(10, UINT64_MAX); }
  Decoded<std::int64_t> i64() {
    auto v = u64();
    if (!v) [[unlikely]]
      return result::unexpected(v.error());
    return static_cast<std::int64_t>((*v >> 1) ^ (~(*v & 1) + 1));
  }

  // A count of items each at least `min_item_size` bytes long (at least 1).
  Decoded<std::size_t> count(std::size_t min_item_size = 1) {
    const std::size_t start = pos_;
    auto n = u64();
    if (!n) [[unlikely]]
      return result::unexpected(n.error());
    if (*n > declared_remaining() / (min_item_size == 0 ? 1 : min_item_size)) [[unlikely]]
      return fail(DecodeErrorKind::count_too_large, start);
    return static_cast<std::size_t>(*n);
  }

  Decoded<std::string> text();
  Decoded<std::vector<std::uint8_t>> bytes();
  Decoded<std::span<const std::uint8_t>> raw(std::size_t n) {
    if (n > remaining()) [[unlikely]]
      return fail(DecodeErrorKind::truncated);
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  template <std::size_t N>
  Decoded<std::array<std::uint8_t, N>> fixed() {
    auto r = raw(N);
    if (!r) return result::unexpected(r.error());
    std::array<std::uint8_t, N> out{};
    if constexpr (N > 0) std::memcpy(out.data(), r->data(), N);
    return out;
  }

  // An optional value: tag 0 (absent) or 1 followed by the value.
  template <class F>
  auto optional(F&& read_item) -> Decoded<std::optional<typename std::invoke_result_t<F, Reader&>::value_type>> {
    using T = typename std::invoke_result_t<F, Reader&>::value_type;
    auto tag = u8();
    if (!tag) return result::unexpected(tag.error());
    if (*tag == 0) return std::optional<T>{};
    if (*tag != 1) return fail(DecodeErrorKind::invalid_tag, pos_ - 1);
    auto item = read_item(*this);
    if (!item) return result::unexpected(std::move(item).error());
    return std::optional<T>(std::move(*item));
  }

  // A list: a count, then the items. `min_item_size` bounds the count by the
  // remaining bytes so a hostile count cannot make the reader loop or allocate. An item
  // may take more memory than bytes, so the reserve is capped by the bytes left too: the
  // list grows past it only with items that are really there.
  template <class F>
  auto list(F&& read_item, std::size_t min_item_size = 1)
      -> Decoded<std::vector<typename std::invoke_result_t<F, Reader&>::value_type>> {
    using T = typename std::invoke_result_t<F, Reader&>::value_type;
    auto n = count(min_item_size);
    if (!n) return result::unexpected(n.error());
    std::vector<T> out;
    out.reserve(std::min(*n, remaining() / sizeof(T)));
    for (std::size_t i = 0; i < *n; ++i) {
      auto item = read_item(*this);
      if (!item) return result::unexpected(std::move(item).error());
      out.push_back(std::move(*item));
    }
    return out;
  }

  // Succeeds only when every byte has been read.
  Decoded<void> finish() const;

  // An error of the given kind at `at` (default: the current offset), for callers
  // that reject a decoded field.
  result::Unexpected<DecodeError> fail(DecodeErrorKind kind, std::optional<std::size_t> at = std::nullopt) const {
    return result::unexpected(DecodeError{kind, at.value_or(pos_)});
  }

  Decoded<std::uint64_t> varint(std::size_t max_bytes, std::uint64_t max_value) {
    // Most varints are one byte: small counts, tags, id deltas.
    if (pos_ < data_.size() && data_[pos_] < 0x80 && data_[pos_] <= max_value && max_bytes > 0) [[likely]]
      return std::uint64_t{data_[pos_++]};
    return varint_slow(max_bytes, max_value);
  }

 private:
  Decoded<std::uint64_t> varint_slow(std::size_t max_bytes, std::uint64_t max_value);
  Decoded<bool> boolean_slow();

  template <class T>
  Decoded<T> narrow(std::size_t max_bytes) {
    auto v = varint(max_bytes, std::numeric_limits<T>::max());
    if (!v) return result::unexpected(v.error());
    return static_cast<T>(*v);
  }

  std::span<const std::uint8_t> data_;
  std::size_t unread_ = 0;
  std::size_t pos_ = 0;
};

}  // namespace record
