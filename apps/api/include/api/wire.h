// The boundary encoding's reader and writer: little-endian fixed-width numbers,
// 32-bit signed lengths and counts, 1-byte option flags, enumerations as 32-bit
// indexes. The reader is strict: the first failure stops it and keeps its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/secret.h"

namespace api {

// A day as the boundary carries it: three numbers, checked by the core's conversions
// (a date that names no calendar day is the caller's `invalidDate`, not a broken frame).
struct CalendarDate {
  std::int32_t year = 1970;
  std::uint32_t month = 1;
  std::uint32_t day = 1;

  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// A stream's sink as it crosses: the number of the client's port that receives the items,
// written as decimal text. Any other text is a malformed request.
struct StreamSink {
  std::int64_t port = 0;

  friend bool operator==(const StreamSink&, const StreamSink&) = default;
};

// Action byte opening every reply.
enum class Action : std::uint8_t { success = 0, error = 1, end_of_stream = 2, fault = 3 };

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool ok() const { return fault_.empty(); }
  const std::string& fault() const { return fault_; }
  std::size_t position() const { return pos_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t remaining() const { return size_ - pos_; }
  // Records the first failure only; later reads all fail.
  bool fail(std::string text);

  bool raw(void* out, std::size_t n);
  // A length or count: signed 32-bit, zero or below meaning empty; `least_item` bytes per
  // item must remain for every item announced, so no count sizes an allocation alone.
  bool count(std::uint32_t& out, std::size_t least_item);
  bool enum_index(std::int32_t& out, std::int32_t values, const char* name);

  bool get(bool& v);
  bool get(std::uint8_t& v) { return raw(&v, 1); }
  bool get(std::uint16_t& v) { return fixed(v); }
  bool get(std::uint32_t& v) { return fixed(v); }
  bool get(std::int32_t& v) { return fixed(v); }
  bool get(std::int64_t& v) { return fixed(v); }
  bool get(double& v) { return fixed(v); }
  bool get(std::string& v);
  bool get(std::vector<std::uint8_t>& v);
  bool get(SecretText& v);
  bool get(SecretBytes& v);
  bool get(CalendarDate& v);
  bool get(StreamSink& v);

 private:
  template <class T>
  bool fixed(T& v) {
    // Little-endian on the wire and on every target this builds for.
    return raw(&v, sizeof v);
  }
  bool text_into(std::string& v);
  bool bytes_into(std::vector<std::uint8_t>& v);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::string fault_;
};

// Where boundary buffers come from. `grow` returns a zero-filled block of `new_cap`
// bytes holding the first `len` bytes of `old` and wipes and frees `old` (null on
// failure); `release` wipes and frees a block.
struct BufferSource {
  void* context;
  std::uint8_t* (*grow)(void* context, std::uint8_t* old, std::uint32_t old_cap, std::uint32_t len,
                        std::uint32_t new_cap);
  void (*release)(void* context, std::uint8_t* ptr, std::uint32_t cap);
};

// The core's own buffers: malloc, grown by copy, wiped before every free.
std::uint8_t* grow_buffer(std::uint8_t* old, std::uint32_t old_cap, std::uint32_t len, std::uint32_t new_cap);
void free_buffer(std::uint8_t* ptr, std::uint32_t cap);
extern const BufferSource kCoreBuffers;
// Tests watch every buffer as it is released (after its wipe); null to stop.
using ReleaseObserver = void (*)(const std::uint8_t* ptr, std::uint32_t cap);
void observe_releases(ReleaseObserver observer);

class Writer {
 public:
  explicit Writer(const BufferSource& source = kCoreBuffers) : source_(source) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  // False once a write could not grow the buffer (over 4 GiB or out of memory).
  bool ok() const { return ok_; }
  std::uint32_t size() const { return len_; }
  std::uint32_t capacity() const { return cap_; }
  const std::uint8_t* data() const { return data_; }
  // Hands the buffer over: the caller frees `capacity()` bytes.
  std::uint8_t* release();
  // Back to empty, keeping and wiping the buffer.
  void clear();

  void raw(const void* bytes, std::size_t n);
  void count(std::size_t n);
  void put(bool v) { put(static_cast<std::uint8_t>(v ? 1 : 0)); }
  void put(std::uint8_t v) { raw(&v, 1); }
  void put(std::uint16_t v) { raw(&v, sizeof v); }
  void put(std::uint32_t v) { raw(&v, sizeof v); }
  void put(std::int32_t v) { raw(&v, sizeof v); }
  void put(std::int64_t v) { raw(&v, sizeof v); }
  void put(double v) { raw(&v, sizeof v); }
  void put(const std::string& v) { bytes(v.data(), v.size()); }
  void put(const std::vector<std::uint8_t>& v) { bytes(v.data(), v.size()); }
  void put(const SecretText& v) { bytes(v.view().data(), v.size()); }
  void put(const SecretBytes& v) { bytes(v.data(), v.size()); }
  void put(const CalendarDate& v);
  void put(const StreamSink& v) { put(std::to_string(v.port)); }

 private:
  void bytes(const void* p, std::size_t n);
  bool reserve(std::size_t more);

  BufferSource source_;
  std::uint8_t* data_ = nullptr;
  std::uint32_t cap_ = 0;
  std::uint32_t len_ = 0;
  bool ok_ = true;
};

// The least number of bytes a value of T takes on the wire; specialised by the codec.
template <class T>
struct WireMin;
template <>
struct WireMin<bool> {
  static constexpr std::size_t value = 1;
};
template <>
struct WireMin<std::uint8_t> {
  static constexpr std::size_t value = 1;
};
template <>
struct WireMin<std::uint16_t> {
  static constexpr std::size_t value = 2;
};
template <>
struct WireMin<std::uint32_t> {
  static constexpr std::size_t value = 4;
};
template <>
struct WireMin<std::int32_t> {
  static constexpr std::size_t value = 4;
};
template <>
struct WireMin<std::int64_t> {
  static constexpr std::size_t value = 8;
};
template <>
struct WireMin<double> {
  static constexpr std::size_t value = 8;
};
template <>
struct WireMin<std::string> {
  static constexpr std::size_t value = 4;
};
template <>
struct WireMin<std::vector<std::uint8_t>> {
  static constexpr std::size_t value = 4;
};
template <>
struct WireMin<SecretText> {
  static constexpr std::size_t value = 4;
};
template <>
struct WireMin<SecretBytes> {
  static constexpr std::size_t value = 4;
};
template <>
struct WireMin<CalendarDate> {
  static constexpr std::size_t value = 12;
};
template <>
struct WireMin<StreamSink> {
  static constexpr std::size_t value = 4;
};
template <class T>
struct WireMin<std::optional<T>> {
  static constexpr std::size_t value = 1;
};
template <class T>
struct WireMin<std::vector<T>> {
  static constexpr std::size_t value = 4;
};

// Byte strings first: they are not lists of single bytes.
inline void put(Writer& w, const std::vector<std::uint8_t>& v) { w.put(v); }
inline bool get(Reader& r, std::vector<std::uint8_t>& v) { return r.get(v); }

// Optional values and lists of anything the codec reads and writes.
template <class T>
void put(Writer& w, const T& v) {
  w.put(v);
}
template <class T>
bool get(Reader& r, T& v) {
  return r.get(v);
}
template <class T>
void put(Writer& w, const std::optional<T>& v) {
  w.put(v.has_value());
  if (v) put(w, *v);
}
template <class T>
bool get(Reader& r, std::optional<T>& v) {
  bool present = false;
  if (!r.get(present)) return false;
  if (!present) {
    v.reset();
    return true;
  }
  return get(r, v.emplace());
}
template <class T>
void put(Writer& w, const std::vector<T>& v) {
  w.count(v.size());
  for (const auto& item : v) put(w, item);
}
template <class T>
bool get(Reader& r, std::vector<T>& v) {
  std::uint32_t n = 0;
  if (!r.count(n, WireMin<T>::value)) return false;
  v.clear();
  v.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i)
    if (!get(r, v.emplace_back())) return false;
  return true;
}

}  // namespace api
