#include "api/wire.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "record/utf8.h"

namespace api {

bool Reader::fail(std::string text) {
  if (fault_.empty()) fault_ = text.empty() ? "invalid request" : std::move(text);
  pos_ = size_;
  return false;
}

bool Reader::raw(void* out, std::size_t n) {
  if (!ok()) return false;
  if (n > remaining()) return fail("unexpected end of data");
  if (n) std::memcpy(out, data_ + pos_, n);
  pos_ += n;
  return true;
}

bool Reader::get(bool& v) {
  std::uint8_t b = 0;
  if (!raw(&b, 1)) return false;
  v = b != 0;
  return true;
}

bool Reader::count(std::uint32_t& out, std::size_t least_item) {
  std::int32_t n = 0;
  if (!fixed(n)) return false;
  out = n > 0 ? static_cast<std::uint32_t>(n) : 0;
  if (least_item == 0) least_item = 1;
  if (out > remaining() / least_item) return fail("count exceeds the data");
  return true;
}

bool Reader::enum_index(std::int32_t& out, std::int32_t values, const char* name) {
  if (!fixed(out)) return false;
  if (out < 0 || out >= values)
    return fail(std::string("Invalid variant for ") + name + ": " + std::to_string(out));
  return true;
}

bool Reader::text_into(std::string& v) {
  std::uint32_t n = 0;
  if (!count(n, 1)) return false;
  if (!record::valid_utf8(std::string_view(reinterpret_cast<const char*>(data_ + pos_), n)))
    return fail("text is not valid UTF-8");
  v.assign(reinterpret_cast<const char*>(data_ + pos_), n);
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

bool Reader::get(std::string& v) { return text_into(v); }
bool Reader::get(std::vector<std::uint8_t>& v) { return bytes_into(v); }
bool Reader::get(SecretText& v) { return text_into(v.storage()); }
bool Reader::get(SecretBytes& v) { return bytes_into(v.storage()); }

bool Reader::get(CalendarDate& v) { return fixed(v.year) && fixed(v.month) && fixed(v.day); }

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
  auto* fresh = static_cast<std::uint8_t*>(std::calloc(new_cap ? new_cap : 1, 1));
  if (!fresh) return nullptr;
  if (old) {
    std::memcpy(fresh, old, len < new_cap ? len : new_cap);
    free_buffer(old, old_cap);
  }
  return fresh;
}

namespace {
std::atomic<ReleaseObserver> release_observer{nullptr};
}  // namespace

void observe_releases(ReleaseObserver observer) { release_observer.store(observer); }

void free_buffer(std::uint8_t* ptr, std::uint32_t cap) {
  if (!ptr) return;
  wipe_bytes(ptr, cap);
  if (auto observer = release_observer.load(std::memory_order_relaxed)) observer(ptr, cap);
  std::free(ptr);
}

const BufferSource kCoreBuffers{nullptr,
                                [](void*, std::uint8_t* old, std::uint32_t old_cap, std::uint32_t len,
                                   std::uint32_t new_cap) { return grow_buffer(old, old_cap, len, new_cap); },
                                [](void*, std::uint8_t* ptr, std::uint32_t cap) { free_buffer(ptr, cap); }};

Writer::~Writer() {
  if (data_) source_.release(source_.context, data_, cap_);
}

std::uint8_t* Writer::release() {
  auto* out = data_;
  data_ = nullptr;
  cap_ = len_ = 0;
  return out;
}

void Writer::clear() {
  if (data_) wipe_bytes(data_, len_);
  len_ = 0;
  ok_ = true;
}

bool Writer::reserve(std::size_t more) {
  if (!ok_) return false;
  const std::size_t need = std::size_t{len_} + more;
  if (need <= cap_) return true;
  if (need > std::numeric_limits<std::uint32_t>::max()) return ok_ = false;
  std::size_t next = cap_ < 64 ? 64 : std::size_t{cap_} * 2;
  if (next < need) next = need;
  if (next > std::numeric_limits<std::uint32_t>::max()) next = std::numeric_limits<std::uint32_t>::max();
  auto* grown = source_.grow(source_.context, data_, cap_, len_, static_cast<std::uint32_t>(next));
  if (!grown) return ok_ = false;
  data_ = grown;
  cap_ = static_cast<std::uint32_t>(next);
  return true;
}

void Writer::raw(const void* bytes, std::size_t n) {
  if (n == 0 || !reserve(n)) return;
  std::memcpy(data_ + len_, bytes, n);
  len_ += static_cast<std::uint32_t>(n);
}

void Writer::count(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    ok_ = false;
    return;
  }
  put(static_cast<std::int32_t>(n));
}

void Writer::bytes(const void* p, std::size_t n) {
  count(n);
  raw(p, n);
}

void Writer::put(const CalendarDate& v) {
  put(v.year);
  put(v.month);
  put(v.day);
}

}  // namespace api
