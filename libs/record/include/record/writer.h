// Writer of the compact binary record encoding: unsigned integers as LEB128
// varints (always the shortest form), signed integers zigzag-encoded, texts and
// byte strings length-prefixed, fixed arrays raw, records as their fields in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace record {

class Writer {
 public:
  Writer() = default;

  // Capacity for `n` bytes, so that a writer of known size does not regrow.
  void reserve(std::size_t n) { buf_.reserve(n); }

  void u8(std::uint8_t v) { buf_.push_back(v); }
  void boolean(bool v) { buf_.push_back(v ? 1 : 0); }
  void u16(std::uint16_t v) { varint(v); }
  void u32(std::uint32_t v) { varint(v); }
  void u64(std::uint64_t v) { varint(v); }
  void i64(std::int64_t v) { varint(zigzag(v)); }
  void count(std::size_t n) { varint(n); }

  // A length-prefixed text; the caller guarantees valid UTF-8.
  void text(std::string_view s);
  // A length-prefixed byte string.
  void bytes(std::span<const std::uint8_t> b);
  // Raw bytes without a length (fixed-size arrays).
  void raw(std::span<const std::uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
  template <std::size_t N>
  void fixed(const std::array<std::uint8_t, N>& a) {
    raw(a);
  }

  template <class T, class F>
  void optional(const std::optional<T>& v, F&& write_item) {
    if (v) {
      u8(1);
      write_item(*this, *v);
    } else {
      u8(0);
    }
  }

  template <class Range, class F>
  void list(const Range& items, F&& write_item) {
    count(std::size(items));
    for (const auto& item : items) write_item(*this, item);
  }

  void varint(std::uint64_t v);
  static std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
  }

  const std::vector<std::uint8_t>& bytes_written() const { return buf_; }
  std::vector<std::uint8_t> take() { return std::move(buf_); }
  std::size_t size() const { return buf_.size(); }

 private:
  std::vector<std::uint8_t> buf_;
};

}  // namespace record
