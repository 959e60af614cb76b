/*
 * Builds a ZIP archive in one growing memory buffer. begin writes a local header with its CRC and
 * sizes at zero, write appends or deflates the data, and end goes back to fill those fields in;
 * finish adds the central directory and the end record, then hands the buffer over. One entry is
 * open at a time, and the calls have to come in that order. They run through guarded, which stores
 * the first failure, drops the buffer and answers later calls with the same error.
 */
#include "zip/writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <ostream>

#include "format.h"

namespace zip {

namespace {

using result::Result;
using result::unexpected;
using namespace format;

constexpr std::uint16_t kVersionNeeded = 20;  // 2.0: deflate
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
// Year 1980 + 0, month 1 and day 1 pack to 33. Entries carry this fixed date, so the output does
// not depend on the clock.
constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint64_t kMaxEntries = 0xFFFF;
constexpr std::uint64_t kMaxNameBytes = 0xFFFF;
// zlib counts its input and output in 32-bit units: feed it at most this much at once.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
constexpr std::size_t kMinSpare = 64 * 1024;

// Calls left until an injected failure, counted per thread; 0 means off.
thread_local std::uint64_t deflate_countdown = 0;
thread_local std::uint64_t allocation_countdown = 0;

// Starting at 3, the third call brings the counter to 0 and fails; it then stays at 0, so later
// calls go through.
bool injected(std::uint64_t& countdown) { return countdown != 0 && --countdown == 0; }

// begin hands this to zlib together with zlib_free; the two must remain a malloc and free pair.
voidpf zlib_alloc(voidpf, uInt items, uInt size) {
  if (injected(allocation_countdown)) return Z_NULL;
  if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
  return std::malloc(std::size_t{items} * size);
}

void zlib_free(voidpf, voidpf address) { std::free(address); }

int run_deflate(z_stream& zs, int flush) {
  if (injected(deflate_countdown)) return Z_STREAM_ERROR;
  return deflate(&zs, flush);
}

Error error(std::string text) { return Error{std::move(text)}; }
Error out_of_memory() { return error("out of memory"); }

// Writes little-endian and drops the bits above 16, so callers have to bound the value first.
void put16(std::uint8_t* at, std::uint64_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* at, std::uint64_t v) {
  put16(at, v);
  put16(at + 2, v >> 16);
}

// Decides the UTF-8 flag: a name with a byte of 0x80 or more is declared as UTF-8, so callers have
// to pass names in that encoding.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What finish repeats in the central record. offset is where the local header starts; crc and size
// grow during write, and compressed is known at end.
struct Entry {
  std::string name;
  Method method;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const Error& e) { return out << e.text; }

struct Writer::State {
  WriterOptions options;
  // Its size is the room available; just the first `used` bytes are archive content.
  std::vector<std::uint8_t> out;
  std::size_t used = 0;
  std::vector<Entry> entries;
  bool open = false;
  bool deflating = false;
  z_stream zs{};
  std::optional<Error> failed;

  ~State() { stop_deflate(); }

  void stop_deflate() {
    if (deflating) deflateEnd(&zs);
    deflating = false;
  }

  // Frees the deflate state and the partial archive at once, and keeps the error that guarded
  // returns from then on.
  Error fail(Error e) {
    stop_deflate();
    failed = e;
    open = false;
    out = {};
    used = 0;
    return e;
  }

  // Room for at least `n` more bytes after `used`.
  void reserve(std::size_t n) {
    if (out.size() - used >= n) return;
    // At least doubles, so repeated appends stay cheap: from an empty buffer, a need of 39 bytes
    // gives 65,536. Resizing can move the buffer, so a pointer into out must be taken after this
    // call.
    out.resize(std::max(out.size() * 2, used + std::max(n, kMinSpare)));
  }

  void append(const std::uint8_t* data, std::size_t n) {
    reserve(n);
    if (n != 0) std::memcpy(out.data() + used, data, n);
    used += n;
  }

  // What passes here ends up in 32-bit fields through put32, which drops the higher bits, so
  // size_limit must stay within what those fields hold.
  Result<void, Error> check_size(std::uint64_t size) const {
    if (size > options.size_limit) return unexpected(error("the archive is too large for the ZIP format"));
    return {};
  }

  // Nothing is rolled back when zlib fails to start after the header is written, because guarded
  // then discards the whole archive.
  Result<void, Error> begin(std::string_view name, Method method) {
    if (open) return unexpected(error("an entry is still open"));
    if (name.empty()) return unexpected(error("an entry has no name"));
    if (name.size() > kMaxNameBytes) return unexpected(error("an entry name is too long for the ZIP format"));
    if (entries.size() >= kMaxEntries) return unexpected(error("too many entries for the ZIP format"));
    if (method != Method::stored && method != Method::deflated) return unexpected(error("unknown method"));
    RESULT_TRY_VOID(check_size(used));
    Entry entry{std::string(name), method, 0, 0, 0, used};
    reserve(kLocalHeaderSize + name.size());
    std::uint8_t* h = out.data() + used;
    // Zeroes the fields not set below, among them the CRC and both sizes, which end fills in.
    std::memset(h, 0, kLocalHeaderSize);
    put32(h, kLocalSignature);
    put16(h + 4, kVersionNeeded);
    put16(h + 6, is_ascii(name) ? 0 : kUtf8NameFlag);
    put16(h + 8, static_cast<std::uint16_t>(method));
    put16(h + 12, kDosDate1980);
    put16(h + 26, name.size());
    std::memcpy(h + kLocalHeaderSize, name.data(), name.size());
    used += kLocalHeaderSize + name.size();
    entries.push_back(std::move(entry));
    if (method == Method::deflated) {
      zs = z_stream{};
      // Both must be set before deflateInit2, which already allocates through them.
      zs.zalloc = zlib_alloc;
      zs.zfree = zlib_free;
      // Levels outside the range are pulled in: 0 becomes 1, and 12 becomes 9.
      const int level = std::clamp(options.level, 1, 9);
      const int rc = deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      if (rc != Z_OK) return unexpected(error(rc == Z_MEM_ERROR ? "out of memory" : "compression failed"));
      deflating = true;
    }
    open = true;
    return {};
  }

  // Runs deflate over the pending input (or to the end of the stream) into `out`.
  Result<void, Error> pump(int flush) {
    for (;;) {
      reserve(kMinSpare);
      const std::size_t room = std::min(out.size() - used, kMaxPiece);
      zs.next_out = out.data() + used;
      zs.avail_out = static_cast<uInt>(room);
      const int rc = run_deflate(zs, flush);
      used += room - zs.avail_out;
      // The only success for Z_FINISH: until then Z_OK means that more room is needed, so the loop
      // goes on.
      if (rc == Z_STREAM_END) return {};
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return unexpected(error(rc == Z_MEM_ERROR ? "out of memory" : "compression failed"));
      }
      // The input is taken, though zlib may still hold output for a later pump. This precedes the
      // next test because Z_BUF_ERROR with no input left is no failure here.
      if (flush == Z_NO_FLUSH && zs.avail_in == 0) return {};
      // No progress with room to spare means a stuck stream; with avail_out at 0, the next round's
      // space solves it.
      if (rc == Z_BUF_ERROR && zs.avail_out != 0) return unexpected(error("compression failed"));
    }
  }

  Result<void, Error> write(const std::uint8_t* data, std::size_t n) {
    if (!open) return unexpected(error("no entry is open"));
    Entry& entry = entries.back();
    // Checks the new total before a byte is taken, so an oversized write fails as a whole.
    RESULT_TRY_VOID(check_size(entry.size + n));
    while (n != 0) {
      const std::size_t piece = std::min(n, kMaxPiece);
      // The CRC covers the uncompressed data for both methods, and 0 is the right starting value
      // for crc32.
      entry.crc = static_cast<std::uint32_t>(crc32(entry.crc, data, static_cast<uInt>(piece)));
      entry.size += piece;
      if (entry.method == Method::stored) {
        append(data, piece);
      } else {
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = static_cast<uInt>(piece);
        RESULT_TRY_VOID(pump(Z_NO_FLUSH));
      }
      data += piece;
      n -= piece;
    }
    return {};
  }

  Result<void, Error> end() {
    if (!open) return unexpected(error("no entry is open"));
    Entry& entry = entries.back();
    if (entry.method == Method::deflated) {
      // The data from the last write may be gone by now, and there is no more input to give.
      zs.next_in = nullptr;
      zs.avail_in = 0;
      RESULT_TRY_VOID(pump(Z_FINISH));
      stop_deflate();
    }
    // Whatever follows the header and name: with offset 0, a 9-byte name and used at 539, that is
    // 539 - 0 - 30 - 9 = 500.
    entry.compressed = used - entry.offset - kLocalHeaderSize - entry.name.size();
    RESULT_TRY_VOID(check_size(entry.compressed));
    // Taken after pump, which may have moved the buffer.
    std::uint8_t* h = out.data() + entry.offset;
    put32(h + 14, entry.crc);
    put32(h + 18, entry.compressed);
    put32(h + 22, entry.size);
    open = false;
    return {};
  }

  // Writes one central record per entry, in the order they were begun. Afterwards the state is
  // empty again, so the writer can begin a new archive.
  Result<std::vector<std::uint8_t>, Error> finish() {
    if (open) return unexpected(error("an entry is still open"));
    const std::uint64_t directory_offset = used;
    RESULT_TRY_VOID(check_size(directory_offset));
    for (const Entry& entry : entries) {
      reserve(kCentralHeaderSize + entry.name.size());
      std::uint8_t* h = out.data() + used;
      std::memset(h, 0, kCentralHeaderSize);
      put32(h, kCentralSignature);
      put16(h + 4, kVersionNeeded);
      put16(h + 6, kVersionNeeded);
      put16(h + 8, is_ascii(entry.name) ? 0 : kUtf8NameFlag);
      put16(h + 10, static_cast<std::uint16_t>(entry.method));
      put16(h + 14, kDosDate1980);
      put32(h + 16, entry.crc);
      put32(h + 20, entry.compressed);
      put32(h + 24, entry.size);
      put16(h + 28, entry.name.size());
      put32(h + 42, entry.offset);
      std::memcpy(h + kCentralHeaderSize, entry.name.data(), entry.name.size());
      used += kCentralHeaderSize + entry.name.size();
    }
    const std::uint64_t directory_size = used - directory_offset;
    RESULT_TRY_VOID(check_size(directory_size));
    reserve(kEndSize);
    std::uint8_t* e = out.data() + used;
    std::memset(e, 0, kEndSize);
    put32(e, kEndSignature);
    put16(e + 8, entries.size());
    put16(e + 10, entries.size());
    put32(e + 12, directory_size);
    put32(e + 16, directory_offset);
    used += kEndSize;
    // Cuts off the spare room, which is not part of the archive.
    out.resize(used);
    std::vector<std::uint8_t> done = std::move(out);
    out = {};
    used = 0;
    entries.clear();
    return done;
  }
};

Writer::Writer(WriterOptions options) : state_(std::make_unique<State>()) { state_->options = options; }
Writer::~Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

namespace {

// Runs one step of the writer: a failure, an exception from an allocation included, is
// kept and ends the archive.
template <class F>
auto guarded(std::unique_ptr<Writer::State>& state, F&& step) -> decltype(step()) {
  if (!state) return unexpected(error("the writer was moved from"));
  if (state->failed) return unexpected(*state->failed);
  try {
    auto done = step();
    if (!done.has_value()) return unexpected(state->fail(std::move(done).error()));
    return done;
  } catch (const std::bad_alloc&) {
    return unexpected(state->fail(out_of_memory()));
  }
}

}  // namespace

// A failure in begin or write returns at once; the entry needs no closing because guarded has
// already ended the archive.
Result<void, Error> Writer::add(std::string_view name, std::span<const std::uint8_t> data, Method method) {
  RESULT_TRY_VOID(begin(name, method));
  RESULT_TRY_VOID(write(data));
  return end();
}

Result<void, Error> Writer::add(std::string_view name, std::string_view data, Method method) {
  return add(name, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), method);
}

Result<void, Error> Writer::begin(std::string_view name, Method method) {
  return guarded(state_, [&] { return state_->begin(name, method); });
}

Result<void, Error> Writer::write(std::span<const std::uint8_t> data) {
  return guarded(state_, [&] { return state_->write(data.data(), data.size()); });
}

Result<void, Error> Writer::write(std::string_view data) {
  return write(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

Result<void, Error> Writer::end() {
  return guarded(state_, [&] { return state_->end(); });
}

Result<std::vector<std::uint8_t>, Error> Writer::finish() {
  return guarded(state_, [&] { return state_->finish(); });
}

namespace fault_injection {
// Counts from now on in the calling thread: 1 fails the next call, and 0 turns the fault off.
void fail_deflate_call(std::uint64_t n) { deflate_countdown = n; }
void fail_zlib_allocation(std::uint64_t n) { allocation_countdown = n; }
}  // namespace fault_injection

}  // namespace zip
