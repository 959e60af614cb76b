// The boundary encoding's reader and writer: little-endian fixed-width numbers,
// 32-bit signed lengths and counts, 1-byte option flags, enumerations as 32-bit
// indexes. The reader is strict: the first failure stops it and keeps its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "api/id_text.h"
#include "api/list.h"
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
  // Where the lists of the records being decoded go (`get_pooled_list`); null: the heap.
  ListArena* arena() const { return arena_; }
  void set_arena(ListArena* arena) { arena_ = arena; }
  // Records the first failure only; later reads all fail (nothing remains to read).
  bool fail(std::string text);

  [[gnu::always_inline]] bool raw(void* out, std::size_t n) {
    if (n > remaining()) [[unlikely]]
      return short_data();
    if (n) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  // A length or count: signed 32-bit, zero or below meaning empty; `least_item` bytes per
  // item must remain for every item announced, so no count sizes an allocation alone.
  [[gnu::always_inline]] bool count(std::uint32_t& out, std::size_t least_item) {
    std::int32_t n = 0;
    if (!fixed(n)) return false;
    out = n > 0 ? static_cast<std::uint32_t>(n) : 0;
    if (std::uint64_t{out} * (least_item ? least_item : 1) > remaining()) [[unlikely]]
      return fail("count exceeds the data");
    return true;
  }
  [[gnu::always_inline]] bool enum_index(std::int32_t& out, std::int32_t values, const char* name) {
    if (!fixed(out)) return false;
    if (out < 0 || out >= values) [[unlikely]]
      return bad_variant(out, name);
    return true;
  }

  [[gnu::always_inline]] bool get(bool& v) {
    std::uint8_t b = 0;
    if (!raw(&b, 1)) return false;
    v = b != 0;
    return true;
  }
  [[gnu::always_inline]] bool get(std::uint8_t& v) { return raw(&v, 1); }
  [[gnu::always_inline]] bool get(std::uint16_t& v) { return fixed(v); }
  [[gnu::always_inline]] bool get(std::uint32_t& v) { return fixed(v); }
  [[gnu::always_inline]] bool get(std::int32_t& v) { return fixed(v); }
  [[gnu::always_inline]] bool get(std::int64_t& v) { return fixed(v); }
  [[gnu::always_inline]] bool get(double& v) { return fixed(v); }
  bool get(std::string& v) { return text_into(v); }
  bool get(IdText& v);
  bool get(std::vector<std::uint8_t>& v) { return bytes_into(v); }
  bool get(SecretText& v) { return text_into(v.storage()); }
  bool get(SecretBytes& v) { return bytes_into(v.storage()); }
  [[gnu::always_inline]] bool get(CalendarDate& v) {
    if (remaining() < 12) [[unlikely]]
      return short_data();
    take(v.year);
    take(v.month);
    take(v.day);
    return true;
  }
  bool get(StreamSink& v);

 private:
  template <class T>
  [[gnu::always_inline]] bool fixed(T& v) {
    // Little-endian on the wire and on every target this builds for.
    return raw(&v, sizeof v);
  }
  // Only after a check that the bytes remain.
  template <class T>
  [[gnu::always_inline]] void take(T& v) {
    std::memcpy(&v, data_ + pos_, sizeof v);
    pos_ += sizeof v;
  }
  bool short_data();
  bool bad_variant(std::int32_t index, const char* name);
  bool text_into(std::string& v);
  bool bytes_into(std::vector<std::uint8_t>& v);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::string fault_;
  ListArena* arena_ = nullptr;
};

// Where boundary buffers come from. `grow` returns a zero-filled block of `new_cap`
// bytes holding the first `len` bytes of `old` and wipes and frees `old` (null on
// failure); `release` wipes and frees a block. `fresh`, when there is one, returns a block
// of `cap` bytes left as it comes, for a writer that overwrites every byte of it before
// anything reads it (null on failure).
struct BufferSource {
  void* context;
  std::uint8_t* (*grow)(void* context, std::uint8_t* old, std::uint32_t old_cap, std::uint32_t len,
                        std::uint32_t new_cap);
  void (*release)(void* context, std::uint8_t* ptr, std::uint32_t cap);
  std::uint8_t* (*fresh)(void* context, std::uint32_t cap);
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
  // Room for `more` bytes after what is written. An empty writer takes exactly that, so a
  // value sized beforehand lands in one block as large as its encoding.
  [[gnu::always_inline]] bool reserve(std::size_t more) {
    if (more <= std::size_t{room_end_} - len_) return true;
    return grow_for(more, true);
  }
  // `reserve`, for a caller that then writes all `more` bytes: an empty writer's block is
  // not zeroed first (a listing's reply is megabytes).
  [[gnu::always_inline]] bool reserve_filled(std::size_t more) {
    if (more <= std::size_t{room_end_} - len_) return true;
    return grow_for(more, true, true);
  }
  // The reserved bytes after what is written, for encoders that fill them directly;
  // `advance` then counts `n` of them, at most what was reserved, as written.
  std::uint8_t* end() { return data_ + len_; }
  void advance(std::size_t n) { len_ += static_cast<std::uint32_t>(n); }

  [[gnu::always_inline]] void raw(const void* bytes, std::size_t n) {
    if (n > std::size_t{room_end_} - len_) [[unlikely]]
      if (!grow_for(n, false)) return;
    if (n) std::memcpy(data_ + len_, bytes, n);
    len_ += static_cast<std::uint32_t>(n);
  }
  [[gnu::always_inline]] void count(std::size_t n) {
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) [[unlikely]]
      return fail();
    put(static_cast<std::int32_t>(n));
  }
  [[gnu::always_inline]] void put(bool v) { put(static_cast<std::uint8_t>(v ? 1 : 0)); }
  [[gnu::always_inline]] void put(std::uint8_t v) { raw(&v, 1); }
  [[gnu::always_inline]] void put(std::uint16_t v) { raw(&v, sizeof v); }
  [[gnu::always_inline]] void put(std::uint32_t v) { raw(&v, sizeof v); }
  [[gnu::always_inline]] void put(std::int32_t v) { raw(&v, sizeof v); }
  [[gnu::always_inline]] void put(std::int64_t v) { raw(&v, sizeof v); }
  [[gnu::always_inline]] void put(double v) { raw(&v, sizeof v); }
  [[gnu::always_inline]] void put(const std::string& v) { bytes(v.data(), v.size()); }
  void put(const IdText& v) { bytes(v.data(), v.size()); }
  void put(const std::vector<std::uint8_t>& v) { bytes(v.data(), v.size()); }
  void put(const SecretText& v) { bytes(v.view().data(), v.size()); }
  void put(const SecretBytes& v) { bytes(v.data(), v.size()); }
  [[gnu::always_inline]] void put(const CalendarDate& v) {
    std::uint8_t b[12];
    std::memcpy(b, &v.year, 4);
    std::memcpy(b + 4, &v.month, 4);
    std::memcpy(b + 8, &v.day, 4);
    raw(b, sizeof b);
  }
  void put(const StreamSink& v) { put(std::to_string(v.port)); }

 private:
  [[gnu::always_inline]] void bytes(const void* p, std::size_t n) {
    count(n);
    raw(p, n);
  }
  void fail() {
    ok_ = false;
    room_end_ = len_;
  }
  // Grows the block for `more` bytes: by doubling, or exactly for a first reservation
  // (`filled`: one the caller overwrites in full).
  bool grow_for(std::size_t more, bool exact, bool filled = false);

  BufferSource source_;
  std::uint8_t* data_ = nullptr;
  std::uint32_t cap_ = 0;
  std::uint32_t len_ = 0;
  // Where fast writes must stop: the capacity, or the length once a write failed.
  std::uint32_t room_end_ = 0;
  bool ok_ = true;
};

// Bytes of a value whose encoding has one size whatever the value; 0 when it depends on the
// value. Specialised by the codec for enumerations and records of fixed fields.
template <class T>
struct WireFixed {
  static constexpr std::size_t value = 0;
};
template <>
struct WireFixed<bool> {
  static constexpr std::size_t value = 1;
};
template <>
struct WireFixed<std::uint8_t> {
  static constexpr std::size_t value = 1;
};
template <>
struct WireFixed<std::uint16_t> {
  static constexpr std::size_t value = 2;
};
template <>
struct WireFixed<std::uint32_t> {
  static constexpr std::size_t value = 4;
};
template <>
struct WireFixed<std::int32_t> {
  static constexpr std::size_t value = 4;
};
template <>
struct WireFixed<std::int64_t> {
  static constexpr std::size_t value = 8;
};
template <>
struct WireFixed<double> {
  static constexpr std::size_t value = 8;
};
template <>
struct WireFixed<CalendarDate> {
  static constexpr std::size_t value = 12;
};

// The least number of bytes a value of T takes on the wire; specialised by the codec.
template <class T>
struct WireMin {
  static_assert(WireFixed<T>::value > 0, "no least size known for this type");
  static constexpr std::size_t value = WireFixed<T>::value;
};
template <>
struct WireMin<std::string> {
  static constexpr std::size_t value = 4;
};
template <>
struct WireMin<IdText> {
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
struct WireMin<StreamSink> {
  static constexpr std::size_t value = 4;
};
template <class T>
struct WireMin<std::optional<T>> {
  static constexpr std::size_t value = 1;
};
template <class T, class A>
struct WireMin<std::vector<T, A>> {
  static constexpr std::size_t value = 4;
};
template <class T>
struct WireMin<List<T>> {
  static constexpr std::size_t value = 4;
};

// Encoding in two passes: `wire_size` counts the exact bytes of a value, then `encode_into`
// writes them into a block already that large and returns the end of what it wrote.
// `put` runs both into a Writer, so a value of any size takes one allocation and is
// written without a bounds check per field. The codec adds `wire_size` and `encode_into` for
// its enumerations and records.

// The size of a value with a text or list longer than a length can say: larger than any
// buffer, so the reservation fails and nothing is written.
inline constexpr std::size_t kWireTooLarge = std::size_t{1} << 40;

[[gnu::always_inline]] inline std::size_t wire_count_size(std::size_t n, std::size_t bytes) {
  return n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ? kWireTooLarge : 4 + bytes;
}
template <class T>
requires(WireFixed<T>::value > 0) constexpr std::size_t wire_size(const T&) { return WireFixed<T>::value; }
inline std::size_t wire_size(const std::string& v) { return wire_count_size(v.size(), v.size()); }
inline std::size_t wire_size(const IdText& v) { return wire_count_size(v.size(), v.size()); }
inline std::size_t wire_size(const std::vector<std::uint8_t>& v) {
  return wire_count_size(v.size(), v.size());
}
inline std::size_t wire_size(const SecretText& v) { return wire_count_size(v.size(), v.size()); }
inline std::size_t wire_size(const SecretBytes& v) { return wire_count_size(v.size(), v.size()); }
// A stream's sink travels as its port number in decimal text.
inline std::size_t wire_size(const StreamSink& v) { return wire_size(std::to_string(v.port)); }
// Options and lists: the generic codec. The codec declares explicit specialisations of the
// templates below for the options and lists it uses and defines them once from these bodies,
// so other translation units neither instantiate nor inline them.
template <class T>
std::size_t wire_size_optional(const std::optional<T>& v) {
  return 1 + (v ? wire_size(*v) : 0);
}
template <class T>
std::size_t wire_size(const std::optional<T>& v) {
  return wire_size_optional(v);
}
template <class T, class A>
std::size_t wire_size_list(const std::vector<T, A>& v) {
  if constexpr (WireFixed<T>::value > 0) {
    return wire_count_size(v.size(), v.size() * WireFixed<T>::value);
  } else {
    std::size_t n = wire_count_size(v.size(), 0);
    for (const auto& item : v) n += wire_size(item);
    return n;
  }
}
template <class T>
std::size_t wire_size(const std::vector<T>& v) {
  return wire_size_list(v);
}
template <class T>
std::size_t wire_size(const List<T>& v) {
  return wire_size_list(v);
}

template <class T>
requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
    [[gnu::always_inline]] inline std::uint8_t* encode_into(std::uint8_t* out, T v) {
  // Little-endian on the wire and on every target this builds for.
  std::memcpy(out, &v, sizeof v);
  return out + sizeof v;
}
[[gnu::always_inline]] inline std::uint8_t* encode_into(std::uint8_t* out, bool v) {
  *out = v ? 1 : 0;
  return out + 1;
}
[[gnu::always_inline]] inline std::uint8_t* encode_bytes_into(std::uint8_t* out, const void* p,
                                                              std::size_t n) {
  out = encode_into(out, static_cast<std::int32_t>(n));
  if (n) std::memcpy(out, p, n);
  return out + n;
}
inline std::uint8_t* encode_into(std::uint8_t* out, const std::string& v) {
  return encode_bytes_into(out, v.data(), v.size());
}
inline std::uint8_t* encode_into(std::uint8_t* out, const IdText& v) {
  return encode_bytes_into(out, v.data(), v.size());
}
inline std::uint8_t* encode_into(std::uint8_t* out, const std::vector<std::uint8_t>& v) {
  return encode_bytes_into(out, v.data(), v.size());
}
inline std::uint8_t* encode_into(std::uint8_t* out, const SecretText& v) {
  return encode_bytes_into(out, v.view().data(), v.size());
}
inline std::uint8_t* encode_into(std::uint8_t* out, const SecretBytes& v) {
  return encode_bytes_into(out, v.data(), v.size());
}
inline std::uint8_t* encode_into(std::uint8_t* out, const CalendarDate& v) {
  out = encode_into(out, v.year);
  out = encode_into(out, v.month);
  return encode_into(out, v.day);
}
inline std::uint8_t* encode_into(std::uint8_t* out, const StreamSink& v) {
  return encode_into(out, std::to_string(v.port));
}
template <class T>
std::uint8_t* encode_optional_into(std::uint8_t* out, const std::optional<T>& v) {
  out = encode_into(out, v.has_value());
  return v ? encode_into(out, *v) : out;
}
template <class T>
std::uint8_t* encode_into(std::uint8_t* out, const std::optional<T>& v) {
  return encode_optional_into(out, v);
}
template <class T, class A>
std::uint8_t* encode_list_into(std::uint8_t* out, const std::vector<T, A>& v) {
  out = encode_into(out, static_cast<std::int32_t>(v.size()));
  for (const auto& item : v) out = encode_into(out, item);
  return out;
}
template <class T>
std::uint8_t* encode_into(std::uint8_t* out, const std::vector<T>& v) {
  return encode_list_into(out, v);
}
template <class T>
std::uint8_t* encode_into(std::uint8_t* out, const List<T>& v) {
  return encode_list_into(out, v);
}

// Appends `v`, whose `wire_size` the caller has counted as `size`.
template <class T>
void put_sized(Writer& w, const T& v, std::size_t size) {
  if (!w.reserve_filled(size)) return;
  std::uint8_t* const start = w.end();
  // Both passes come from one definition; a mismatch is a broken codec, never input.
  if (encode_into(start, v) != start + size) std::abort();
  w.advance(size);
}
template <class T>
void put(Writer& w, const T& v) {
  put_sized(w, v, wire_size(v));
}

// Byte strings first: they are not lists of single bytes.
inline bool get(Reader& r, std::vector<std::uint8_t>& v) { return r.get(v); }

// Optional values and lists of anything the codec reads. Inline: a record's flags and
// numbers were a call each.
template <class T>
[[gnu::always_inline]] inline bool get(Reader& r, T& v) {
  return r.get(v);
}
template <class T>
bool get_optional(Reader& r, std::optional<T>& v) {
  bool present = false;
  if (!r.get(present)) return false;
  if (!present) {
    v.reset();
    return true;
  }
  return get(r, v.emplace());
}
template <class T>
bool get(Reader& r, std::optional<T>& v) {
  return get_optional(r, v);
}
// The `n` items of an emptied list, read one after another. Large items (a listing's
// records, ~1 KB each) are written into memory the cache no longer holds: the item after
// next is fetched for writing while this one is read.
template <class V>
bool get_items(Reader& r, V& v, std::uint32_t n) {
  using T = typename V::value_type;
  v.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if constexpr (sizeof(T) >= 256) {
      if (i + 2 < n) {
        const char* ahead = reinterpret_cast<const char*>(v.data() + i + 2);
        for (std::size_t at = 0; at < sizeof(T); at += 64) __builtin_prefetch(ahead + at, 1);
      }
    }
    if (!get(r, v.emplace_back())) return false;
  }
  return true;
}
template <class T>
bool get_list(Reader& r, std::vector<T>& v) {
  std::uint32_t n = 0;
  if (!r.count(n, WireMin<T>::value)) return false;
  v.clear();
  return get_items(r, v, n);
}
template <class T>
bool get(Reader& r, std::vector<T>& v) {
  return get_list(r, v);
}
// A record's list: in the reader's arena when it has one.
template <class T>
bool get_list(Reader& r, List<T>& v) {
  std::uint32_t n = 0;
  if (!r.count(n, WireMin<T>::value)) return false;
  if (n == 0) {
    v.clear();
    return true;
  }
  if (ListArena* arena = r.arena()) {
    // Made again in place with the arena's allocator: cheaper than assigning such a list,
    // which passes allocators back and forth.
    std::destroy_at(&v);
    std::construct_at(&v, ListAllocator<T>(arena));
  } else {
    v.clear();
  }
  return get_items(r, v, n);
}
template <class T>
bool get(Reader& r, List<T>& v) {
  return get_list(r, v);
}
// A list of records that hold lists: theirs share one arena, sized from the bytes left
// (their in-memory lists take about as much as the whole encoding: 1.12 times for a
// journal listing), sealed at the end.
template <class T>
bool get_pooled_list(Reader& r, std::vector<T>& v) {
  if (r.arena()) return get_list(r, v);
  // Made before the scope that seals it, so a failure to make it leaves nothing to seal.
  ListArena* const arena = ListArena::make(r.remaining() + r.remaining() / 4);
  struct Scope {
    Reader& r;
    ~Scope() {
      r.arena()->seal();
      r.arena()->unref();
      r.set_arena(nullptr);
    }
  } scope{r};
  r.set_arena(arena);
  return get_list(r, v);
}

}  // namespace api
