/*
 * Parses a ZIP archive held in memory and decodes its entries. Archive keeps a view, not a copy,
 * so the bytes must outlive it and its EntryStreams. Archive::open follows the end record to the
 * central directory and turns each record into an EntryInfo, checking offsets before it uses them.
 * open_entry needs the local header just to find where the data starts; sizes and CRC come from
 * the central record. EntryStream decodes piece by piece and confirms size and CRC-32 with the
 * last bytes, so a caller must read to the end before relying on the data.
 */
#include "zip/reader.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <ostream>

#include "zip/inflate.h"
#include "format.h"

namespace zip {

namespace {

using result::Result;
using result::unexpected;
using namespace format;

constexpr std::uint32_t kZip64EndSignature = 0x0606'4B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x0706'4B50;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
// The end record stores its comment length in 16 bits, which bounds how far back find_directory
// has to search.
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// Bits of the flags field in a central record; open_entry refuses an entry that has any of these
// three set.
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagPatched = 0x0020;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;

// Fields are little-endian and may be unaligned, so they are put together byte by byte. The caller
// has to make sure that the bytes exist.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The high half is widened before the shift: get16 promotes to a signed int, where 0x8000 << 16
// would not fit.
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16; }
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32; }

ReadError damaged(std::string text) { return {ReadErrorKind::damaged, std::move(text)}; }
ReadError unsupported(std::string text) { return {ReadErrorKind::unsupported, std::move(text)}; }
ReadError read_error(std::string text) { return {ReadErrorKind::read, std::move(text)}; }

// Builds the text for open_entry's refusal: 12 gives "compression method 12 (bzip2)", while a
// number without a label, such as 5, gives just "compression method 5".
std::string method_name(std::uint16_t method) {
  std::string text = "compression method " + std::to_string(method);
  const char* label = nullptr;
  switch (method) {
    case 1: label = "shrink"; break;
    case 6: label = "implode"; break;
    case 12: label = "bzip2"; break;
    case 14: label = "LZMA"; break;
    case 93: label = "Zstandard"; break;
    case 95: label = "XZ"; break;
    case 98: label = "PPMd"; break;
    case 99: label = "AES encryption"; break;
    default: break;
  }
  if (label != nullptr) text += std::string(" (") + label + ")";
  return text;
}

// Where the central directory lies, from the classic end record or the ZIP64 one.
struct Directory {
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Scans backwards for the end record, because a comment of unknown length may follow it. When a
// ZIP64 locator sits directly before that record, the 64-bit values it leads to replace the
// classic ones. The returned range lies within `bytes`, but the records inside it are still
// unchecked.
Result<Directory, ReadError> find_directory(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kEndSize) return unexpected(damaged("not a ZIP archive: it has no end record"));
  const std::size_t last = bytes.size() - kEndSize;
  // For a file of 100,000 bytes, last is 99,978 and first is 99,978 - 65,535 = 34,443; a small
  // file is searched back to its start.
  const std::size_t first = last > kMaxComment ? last - kMaxComment : 0;
  std::optional<std::size_t> end;
  // The test compares before it decrements, so the body sees last down to first, both included,
  // and the unsigned index can reach 0 without looping on.
  for (std::size_t at = last + 1; at-- > first;) {
    const std::uint8_t* p = bytes.data() + at;
    // The comment has to fit in the bytes that remain; a chance signature whose length field does
    // not fit is passed over.
    if (get32(p) == kEndSignature && at + kEndSize + get16(p + 20) <= bytes.size()) {
      end = at;
      break;
    }
  }
  if (!end) return unexpected(damaged("not a ZIP archive: it has no end record"));
  const std::uint8_t* e = bytes.data() + *end;
  Directory dir{get16(e + 10), get32(e + 16), get32(e + 12)};
  bool split = get16(e + 4) != 0 || get16(e + 6) != 0 || get16(e + 8) != get16(e + 10);

  if (*end >= kZip64LocatorSize && get32(e - kZip64LocatorSize) == kZip64LocatorSignature) {
    const std::uint8_t* l = e - kZip64LocatorSize;
    const std::uint64_t at = get64(l + 8);
    // Assigned, not combined: with ZIP64 the classic fields may hold 0xFFFF as placeholders, which
    // would look like a split archive.
    split = get32(l + 4) != 0 || get32(l + 16) > 1;
    // The offset comes from the file, so it is compared first and then subtracted; at +
    // kZip64EndSize could wrap around.
    if (at > bytes.size() || bytes.size() - at < kZip64EndSize) {
      return unexpected(damaged("the ZIP64 end record lies outside the archive"));
    }
    const std::uint8_t* z = bytes.data() + at;
    if (get32(z) != kZip64EndSignature) return unexpected(damaged("the ZIP64 end record is damaged"));
    split = split || get32(z + 16) != 0 || get32(z + 20) != 0 || get64(z + 24) != get64(z + 32);
    dir = Directory{get64(z + 32), get64(z + 48), get64(z + 40)};
  }
  if (split) return unexpected(unsupported("archives split over several disks are not supported"));
  if (dir.offset > bytes.size() || dir.size > bytes.size() - dir.offset) {
    return unexpected(damaged("the central directory lies outside the archive"));
  }
  return dir;
}

// Takes the ZIP64 values that the record's 32-bit fields defer to, in the order fixed by
// the format.
Result<void, ReadError> apply_zip64(EntryInfo& info, std::uint32_t size32, std::uint32_t compressed32,
                                    std::uint32_t offset32, const std::uint8_t* extra, std::size_t length,
                                    std::size_t index) {
  // A 32-bit field of all ones means that the real value is in the ZIP64 extra field; the others
  // keep what the record already gave.
  const bool need_size = size32 == 0xFFFF'FFFF;
  const bool need_compressed = compressed32 == 0xFFFF'FFFF;
  const bool need_offset = offset32 == 0xFFFF'FFFF;
  if (!need_size && !need_compressed && !need_offset) return {};
  std::size_t at = 0;
  // Walks the extra blocks: a 2-byte id, a 2-byte length n, then n bytes. A block that runs too
  // far ends the walk, so at stays within length and the subtraction cannot wrap.
  while (length - at >= 4) {
    const std::uint16_t id = get16(extra + at);
    const std::uint16_t n = get16(extra + at + 2);
    if (n > length - at - 4) break;
    if (id == kZip64ExtraId) {
      const std::uint8_t* f = extra + at + 4;
      std::size_t left = n;
      // Values are present just for the deferred fields. If the compressed size alone is
      // 0xFFFF'FFFF, the first 8 bytes are that size and not the uncompressed one.
      auto take = [&](std::uint64_t& field) {
        if (left < 8) return false;
        field = get64(f);
        f += 8;
        left -= 8;
        return true;
      };
      if ((need_size && !take(info.size)) || (need_compressed && !take(info.compressed_size)) ||
          (need_offset && !take(info.local_offset))) {
        break;
      }
      return {};
    }
    at += 4 + std::size_t{n};
  }
  return unexpected(damaged("central directory record " + std::to_string(index + 1) + " lacks its ZIP64 sizes"));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ReadError& e) {
  // Indexed by the enum's value, so the labels must stay in the order of ReadErrorKind.
  static constexpr const char* kKinds[] = {"damaged", "unsupported", "encrypted", "read"};
  return out << kKinds[static_cast<int>(e.kind)] << ": " << e.text;
}

// Reads the whole directory up front, so damage in one record fails the open. Local headers are
// left to data().
Result<Archive, ReadError> Archive::open(std::span<const std::uint8_t> bytes) {
  RESULT_TRY(const Directory dir, find_directory(bytes));
  Archive archive;
  archive.bytes_ = bytes;
  const std::uint8_t* p = bytes.data() + dir.offset;
  std::size_t left = static_cast<std::size_t>(dir.size);
  // Each record takes at least 46 bytes of the directory: the count never sizes anything.
  for (std::uint64_t i = 0; i < dir.count; ++i) {
    const std::string where = "central directory record " + std::to_string(i + 1);
    // Tested before a field is read: if 2 entries are declared and 1 is present, left is too small
    // on the second round.
    if (left < kCentralHeaderSize) {
      return unexpected(damaged("the central directory holds fewer entries than it declares"));
    }
    if (get32(p) != kCentralSignature) return unexpected(damaged(where + " is damaged"));
    const std::size_t name_length = get16(p + 28);
    const std::size_t extra_length = get16(p + 30);
    const std::size_t comment_length = get16(p + 32);
    const std::size_t record = kCentralHeaderSize + name_length + extra_length + comment_length;
    if (record > left) return unexpected(damaged(where + " runs past the central directory"));
    EntryInfo info;
    info.flags = get16(p + 8);
    info.method = get16(p + 10);
    info.crc = get32(p + 16);
    info.compressed_size = get32(p + 20);
    info.size = get32(p + 24);
    info.local_offset = get32(p + 42);
    info.name.assign(reinterpret_cast<const char*>(p + kCentralHeaderSize), name_length);
    // Replaces the sizes and offset that hold 0xFFFF'FFFF, so it must run after they are filled in
    // and before info is moved away.
    RESULT_TRY_VOID(apply_zip64(info, get32(p + 24), get32(p + 20), get32(p + 42),
                                p + kCentralHeaderSize + name_length, extra_length, static_cast<std::size_t>(i)));
    archive.entries_.push_back(std::move(info));
    p += record;
    left -= record;
  }
  return archive;
}

Result<std::span<const std::uint8_t>, ReadError> Archive::data(std::size_t index) const {
  if (index >= entries_.size()) return unexpected(damaged("no entry " + std::to_string(index)));
  const EntryInfo& info = entries_[index];
  const std::uint64_t at = info.local_offset;
  if (at > bytes_.size() || bytes_.size() - at < kLocalHeaderSize || get32(bytes_.data() + at) != kLocalSignature) {
    return unexpected(damaged("the local header of " + info.name + " is damaged"));
  }
  const std::uint8_t* h = bytes_.data() + at;
  // The local header's own name and extra lengths are used, since they may differ from those in
  // the central record. Its sizes are not, as they may be zero when a data descriptor follows the
  // data.
  const std::uint64_t start = at + kLocalHeaderSize + get16(h + 26) + get16(h + 28);
  if (start > bytes_.size() || info.compressed_size > bytes_.size() - start) {
    return unexpected(damaged("the data of " + info.name + " runs past the end of the archive"));
  }
  return bytes_.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(info.compressed_size));
}

Result<void, ReadError> Archive::locate(std::size_t index) const {
  RESULT_TRY_VOID(data(index));
  return {};
}

// One entry being decoded. It lives on the heap because zlib's internal state points back to zs,
// which has to keep its address while an EntryStream is moved.
struct EntryStream::State {
  std::string name;
  std::uint16_t method = 0;
  std::uint64_t declared_size = 0;
  std::uint32_t declared_crc = 0;
  std::span<const std::uint8_t> input;
  std::size_t input_used = 0;  // stored and deflate

  z_stream zs{};
  bool zlib_open = false;
  std::optional<Inflater> inflater;

  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  bool done = false;
  std::optional<ReadError> failed;

  ~State() {
    if (zlib_open) inflateEnd(&zs);
  }

  // Keeps the error so that read returns it on each later call instead of resuming a broken
  // stream.
  Result<std::size_t, ReadError> fail(ReadError e) {
    failed = e;
    return unexpected(std::move(e));
  }

  // One step of decompression into `out`: the count, with `ended` set at the stream's end.
  Result<std::size_t, ReadError> step(std::span<std::uint8_t> out, bool& ended) {
    if (method == 0) {
      const std::size_t n = std::min(out.size(), input.size() - input_used);
      if (n != 0) std::memcpy(out.data(), input.data() + input_used, n);
      input_used += n;
      ended = input_used == input.size();
      return n;
    }
    // zlib's inflate does not handle Deflate64, so this method goes to the Inflater that
    // open_entry created.
    if (method == 9) {
      auto n = inflater->read(out);
      if (!n) return unexpected(read_error(name + ": the compressed data is damaged (" + n.error() + ")"));
      ended = inflater->finished();
      return *n;
    }
    if (!zlib_open) {
      // -15 asks for raw deflate with a 32 KiB window: ZIP entries carry no zlib header or
      // checksum.
      if (inflateInit2(&zs, -15) != Z_OK) return unexpected(read_error(name + ": out of memory"));
      zlib_open = true;
    }
    // zlib counts in 32-bit units, so both sides are capped; a larger input is fed over several
    // calls, with input_used telling where to go on.
    const std::size_t room = std::min<std::size_t>(out.size(), UINT_MAX);
    const std::size_t avail = std::min<std::size_t>(input.size() - input_used, UINT_MAX);
    zs.next_in = const_cast<Bytef*>(input.data() + input_used);
    zs.avail_in = static_cast<uInt>(avail);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    input_used += avail - zs.avail_in;
    const std::size_t n = room - zs.avail_out;
    if (rc == Z_STREAM_END) {
      ended = true;
      return n;
    }
    if (rc == Z_OK) return n;
    // No progress with the whole input consumed means that the stream lacks its end.
    if (rc == Z_BUF_ERROR && input_used == input.size()) {
      return unexpected(read_error(name + ": the compressed data is damaged (it ends early)"));
    }
    if (rc == Z_MEM_ERROR) return unexpected(read_error(name + ": out of memory"));
    if (rc == Z_BUF_ERROR) return n;
    std::string detail = zs.msg != nullptr ? zs.msg : "invalid data";
    return unexpected(read_error(name + ": the compressed data is damaged (" + detail + ")"));
  }

  // Zero means the end of the entry or an empty buffer. Totals are compared on the step that ends
  // the stream, so a mismatch surfaces there, after earlier pieces have been handed out.
  Result<std::size_t, ReadError> read(std::span<std::uint8_t> out) {
    if (failed) return unexpected(*failed);
    if (done || out.empty()) return std::size_t{0};
    // A step may consume input without producing a byte; returning that zero would look like the
    // end, so the loop goes round again.
    for (;;) {
      bool ended = false;
      auto n = step(out, ended);
      if (!n) return fail(std::move(n).error());
      // Compares with what is left: 100 declared and 90 produced leave 10, so a step of 20 fails.
      // An oversized stream is thus stopped without decoding the rest.
      if (*n > declared_size - std::min(produced, declared_size) || produced > declared_size) {
        return fail(read_error(name + " is larger than its declared size"));
      }
      produced += *n;
      for (std::size_t at = 0; at < *n;) {
        const std::size_t piece = std::min<std::size_t>(*n - at, UINT_MAX);
        crc = static_cast<std::uint32_t>(crc32(crc, out.data() + at, static_cast<uInt>(piece)));
        at += piece;
      }
      if (ended) {
        if (produced != declared_size) return fail(read_error(name + " is shorter than its declared size"));
        if (crc != declared_crc) return fail(read_error(name + " fails its CRC-32 check"));
        done = true;
      }
      if (*n != 0 || done) return *n;
    }
  }
};

EntryStream::EntryStream() = default;
EntryStream::EntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryStream::~EntryStream() = default;
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream& EntryStream::operator=(EntryStream&&) noexcept = default;

Result<std::size_t, ReadError> EntryStream::read(std::span<std::uint8_t> buffer) {
  if (!state_) return unexpected(read_error("the entry stream is empty"));
  try {
    return state_->read(buffer);
  } catch (const std::bad_alloc&) {
    return state_->fail(read_error(state_->name + ": out of memory"));
  }
}

// data comes first, so a broken local header is reported ahead of encryption or an unknown method.
Result<EntryStream, ReadError> Archive::open_entry(std::size_t index) const {
  RESULT_TRY(const auto input, data(index));
  const EntryInfo& info = entries_[index];
  // Must precede the method check, where 99 would count as unsupported and not as encrypted.
  if ((info.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || info.method == 99) {
    return unexpected(ReadError{ReadErrorKind::encrypted, info.name + " is encrypted"});
  }
  if ((info.flags & kFlagPatched) != 0) {
    return unexpected(unsupported(info.name + " holds patch data, which is not supported"));
  }
  if (info.method != 0 && info.method != 8 && info.method != 9) {
    return unexpected(unsupported(info.name + " uses " + method_name(info.method) + ", which is not supported"));
  }
  auto state = std::make_unique<EntryStream::State>();
  state->name = info.name;
  state->method = info.method;
  state->declared_size = info.size;
  state->declared_crc = info.crc;
  state->input = input;
  if (info.method == 9) state->inflater.emplace(input, InflateMode::deflate64);
  return EntryStream(std::move(state));
}

// Collects the entry in a buffer that doubles from 64 KiB, so memory follows the data really
// produced and not the declared size.
Result<std::vector<std::uint8_t>, ReadError> Archive::read_all(std::size_t index, std::uint64_t limit) const {
  RESULT_TRY(EntryStream stream, open_entry(index));
  std::vector<std::uint8_t> out;
  std::size_t used = 0;
  for (;;) {
    // A full buffer has to grow before the next read: an empty span would return 0, which means
    // the end here.
    if (used == out.size()) {
      // One byte beyond the limit is enough to notice an excess: a limit of 100 gives a buffer of
      // 101 bytes, and used == 101 is refused. UINT64_MAX stays as it is because adding 1 would
      // wrap to 0.
      const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
      const std::uint64_t grown = std::min<std::uint64_t>(std::max<std::size_t>(out.size() * 2, 64 * 1024), cap);
      if (grown <= out.size()) out.resize(out.size() + 1);
      else out.resize(static_cast<std::size_t>(grown));
    }
    RESULT_TRY(const std::size_t n, stream.read(std::span(out).subspan(used)));
    if (n == 0) break;
    used += n;
    if (used > limit) return unexpected(read_error(entries_[index].name + " is larger than the limit"));
  }
  out.resize(used);
  return out;
}

}  // namespace zip
