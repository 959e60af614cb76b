#include "api/wire.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <malloc.h>
#include <string_view>

#include "record/utf8.h"

namespace api {

bool Reader::fail(std::string text) {
  if (fault_.empty()) fault_ = text.empty() ? "invalid request" : std::move(text);
  pos_ = size_;
  return false;
}

bool Reader::short_data() { return fail("unexpected end of data"); }

bool Reader::bad_variant(std::int32_t index, const char* name) {
  return fail(std::string("Invalid variant for ") + name + ": " + std::to_string(index));
}

namespace {

// Strict UTF-8, with the ASCII that most texts are made of checked eight bytes at a time.
bool wire_text_valid(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::uint64_t word;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::memcpy(&word, p + i, 8);
    if (word & kHighBits) break;
  }
  // All words ASCII: the last eight bytes, overlapping the last word, cover the rest.
  if (i + 8 > n && n >= 8) {
    std::memcpy(&word, p + n - 8, 8);
    if (!(word & kHighBits)) return true;
  }
  while (i < n && p[i] < 0x80) ++i;
  // What follows starts on a character boundary: everything before it is ASCII.
  return i == n || record::valid_utf8(std::string_view(reinterpret_cast<const char*>(p + i), n - i));
}

// Copies `n` bytes, at most 64, as two overlapping moves of a fixed size: identifiers are
// nearly all 36 bytes, and a call to memcpy for each cost more than the copy.
[[gnu::always_inline]] inline void copy_short(char* out, const std::uint8_t* in, std::size_t n) {
  if (n >= 32) {
    std::memcpy(out, in, 32);
    std::memcpy(out + n - 32, in + n - 32, 32);
  } else if (n >= 16) {
    std::memcpy(out, in, 16);
    std::memcpy(out + n - 16, in + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else if (n) {
    out[0] = static_cast<char>(in[0]);
    out[n / 2] = static_cast<char>(in[n / 2]);
    out[n - 1] = static_cast<char>(in[n - 1]);
  }
}

}  // namespace

bool Reader::text_into(std::string& v) {
  std::uint32_t n = 0;
  if (!count(n, 1)) return false;
  if (!wire_text_valid(data_ + pos_, n)) return fail("text is not valid UTF-8");
  // Appending to the emptied text is assign's work without its general (overlapping) path.
  v.clear();
  v.append(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return true;
}

bool Reader::get(IdText& v) {
  std::uint32_t n = 0;
  if (!count(n, 1)) return false;
  if (!wire_text_valid(data_ + pos_, n)) return fail("text is not valid UTF-8");
  char* out = v.overwrite(n);
  static_assert(IdText::kInlineBytes <= 64, "copy_short copies at most 64 bytes");
  if (n <= IdText::kInlineBytes)
    copy_short(out, data_ + pos_, n);
  else
    std::memcpy(out, data_ + pos_, n);
  pos_ += n;
  return true;
}

bool Reader::bytes_into(std::vector<std::uint8_t>& v) {
  std::uint32_t n = 0;
  if (!count(n, 1)) return false;
  v.assign(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return true;
}

bool Reader::get(StreamSink& v) {
  std::string text;
  if (!text_into(text)) return false;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, v.port);
  if (text.empty() || error != std::errc() || stop != end)
    return fail("the stream sink \"" + text.substr(0, 40) + "\" is not a port number");
  return true;
}

std::uint8_t* grow_buffer(std::uint8_t* old, std::uint32_t old_cap, std::uint32_t len,
                          std::uint32_t new_cap) {
  // Fresh block and copy, never realloc: the old block is wiped before it is freed.
  const std::size_t kept = old ? std::min(len, new_cap) : 0;
  if (kept == 0) {
    // calloc knows when fresh pages are zero already.
    auto* fresh = static_cast<std::uint8_t*>(std::calloc(new_cap ? new_cap : 1, 1));
    if (fresh && old) free_buffer(old, old_cap);
    return fresh;
  }
  auto* fresh = static_cast<std::uint8_t*>(std::malloc(new_cap));
  if (!fresh) return nullptr;
  std::memcpy(fresh, old, kept);
  std::memset(fresh + kept, 0, new_cap - kept);
  free_buffer(old, old_cap);
  return fresh;
}

namespace {
std::atomic<ReleaseObserver> release_observer{nullptr};
}  // namespace

void observe_releases(ReleaseObserver observer) { release_observer.store(observer); }

void free_buffer(std::uint8_t* ptr, std::uint32_t cap) {
  if (!ptr) return;
  // A caller may claim more than the block holds: wipe no further than the block.
  wipe_bytes(ptr, std::min<std::size_t>(cap, malloc_usable_size(ptr)));
  if (auto observer = release_observer.load(std::memory_order_relaxed)) observer(ptr, cap);
  std::free(ptr);
}

const BufferSource kCoreBuffers{
    nullptr,
    [](void*, std::uint8_t* old, std::uint32_t old_cap, std::uint32_t len, std::uint32_t new_cap) {
      return grow_buffer(old, old_cap, len, new_cap);
    },
    [](void*, std::uint8_t* ptr, std::uint32_t cap) { free_buffer(ptr, cap); },
    [](void*, std::uint32_t cap) { return static_cast<std::uint8_t*>(std::malloc(cap ? cap : 1)); }};

Writer::~Writer() {
  if (data_) source_.release(source_.context, data_, cap_);
}

std::uint8_t* Writer::release() {
  auto* out = data_;
  data_ = nullptr;
  cap_ = len_ = room_end_ = 0;
  return out;
}

void Writer::clear() {
  if (data_) wipe_bytes(data_, len_);
  len_ = 0;
  ok_ = true;
  room_end_ = cap_;
}

bool Writer::grow_for(std::size_t more, bool exact, bool filled) {
  if (!ok_) return false;
  const std::size_t need = std::size_t{len_} + more;
  if (need <= cap_) return true;
  constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
  if (need > most) {
    fail();
    return false;
  }
  std::size_t next = need;
  if (!exact || len_ != 0) next = std::max(need, cap_ < 64 ? std::size_t{64} : std::size_t{cap_} * 2);
  if (next > most) next = most;
  // A block the caller fills whole needs no zeroing: every byte is written before any is read.
  auto* grown = filled && !data_ && source_.fresh
                    ? source_.fresh(source_.context, static_cast<std::uint32_t>(next))
                    : source_.grow(source_.context, data_, cap_, len_, static_cast<std::uint32_t>(next));
  if (!grown) {
    fail();
    return false;
  }
  data_ = grown;
  cap_ = room_end_ = static_cast<std::uint32_t>(next);
  return true;
}

}  // namespace api
