// Saved forms. A full save holds every change in causal order, with actors as indices into
// one table, dependencies as distances back in the log and counters as deltas. Version 1
// deflates it whole; version 2 deflates runs of about 256 KiB apart (segments), so that a
// save reuses the full segments of the previous one and a loaded document keeps only them,
// reading a body again when history or sync asks for it. Version 3 adds the materialised
// state after the segments, so that a load builds the document from it and reads the
// history only when something asks for it. Version 4 writes that state in segments of
// objects deflated apart, so that a save deflates again only the segments whose objects
// changed. Version 5 may write a segment's records in columns (history_columns.h), which
// deflate to about a fifth. Version 6 tells each state segment's form: its objects record by
// record as before, or in columns (state_codec.cc). Version 7 adds a form of columns where a
// large text may be written as derived from the history (derived_text.h): its runs and
// characters are rebuilt from the inserts and removes the segments hold, which a text's
// history repeats anyway. An incremental chunk holds canonical changes,
// deflated. Lengths come before what they measure, so a reader never inflates more than
// it was told.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "deflate_container.h"
#include "derived_text.h"
#include "document_impl.h"
#include "history_columns.h"
#include "record/reader.h"
#include "record/writer.h"

namespace crdt {

using detail::DecodedChange;
using record::Decoded;
using record::DecodeErrorKind;
using record::Reader;
using record::Writer;

namespace {

// Work handed to a second thread when one can be had; when none can, running() is false and
// the caller does the work itself. The thread is joined on every way out of its scope.
class SecondThread {
 public:
  template <class F>
  explicit SecondThread(F&& f) {
    try {
      t_ = std::thread(std::forward<F>(f));
    } catch (const std::system_error&) {
    }
  }
  SecondThread(const SecondThread&) = delete;
  SecondThread& operator=(const SecondThread&) = delete;
  ~SecondThread() { join(); }
  bool running() const { return t_.joinable(); }
  void join() {
    if (t_.joinable()) t_.join();
  }

 private:
  std::thread t_;
};

constexpr std::array<std::uint8_t, 4> kSaveMagic{'V', 'C', 'R', 'D'};
constexpr std::array<std::uint8_t, 4> kChunkMagic{'V', 'C', 'R', 'I'};
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::uint8_t kSegmentedVersion = 2;
constexpr std::uint8_t kStateVersion = 3;
constexpr std::uint8_t kStateSegmentsVersion = 4;
constexpr std::uint8_t kHistoryColumnsVersion = 5;
constexpr std::uint8_t kStateColumnsVersion = 6;
constexpr std::uint8_t kDerivedTextsVersion = 7;
static_assert(detail::kSaveVersion == kDerivedTextsVersion, "a peer is told the version saves are written in");
// State segments are written on an edit's way (a store's snapshot): a fast deflate.
constexpr int kStateLevel = 1;
// A state segment closes once its objects' contents reach this many bytes: small enough
// that one edit costs little to write again, large enough that each segment's own key
// table costs little.
constexpr std::size_t kStateSegmentBytes = std::size_t{64} << 10;
// History in columns: deflated tightly for the store, fast for a peer that waits for the
// save (about three times as fast for a twentieth more bytes).
constexpr int kTightHistoryLevel = 6;
constexpr int kPeerHistoryLevel = 1;
// A save that writes more history anew than this writes it beside the state, on a second
// thread (the first save of a large document, a whole save for a peer).
constexpr std::size_t kHistoryApartBytes = std::size_t{1} << 20;
// Deflate cannot expand data by more than about 1032 to 1.
constexpr std::uint64_t kMaxRatio = 1032;
// A segment closes once its records reach this many bytes.
constexpr std::size_t kSegmentBytes = std::size_t{256} << 10;
// Segments after the first are deflated with the end of the first as a preset dictionary:
// entries look alike, so they compress about as well as one stream would.
constexpr std::size_t kDictBytes = std::size_t{32} << 10;

std::vector<std::uint8_t> dict_of(std::span<const std::uint8_t> first_raw) {
  const auto tail = first_raw.subspan(first_raw.size() - std::min(first_raw.size(), kDictBytes));
  return {tail.begin(), tail.end()};
}

// Appends the deflated payload, primed with `dict` when it is not empty; false only when zlib
// cannot allocate.
bool deflate_append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> payload,
                    std::span<const std::uint8_t> dict = {}, int level = 6) {
  const std::size_t head = out.size();
  // A window no larger than the payload keeps zlib's working memory small for the
  // one-change chunks written on every edit.
  int window = 9;
  while (window < 15 && (std::size_t{1} << window) < payload.size()) ++window;
  z_stream zs{};
  if (!dict.empty()) window = 15;
  if (deflateInit2(&zs, level, Z_DEFLATED, window, std::min(8, window - 6), Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  if (!dict.empty() && deflateSetDictionary(&zs, dict.data(), static_cast<uInt>(dict.size())) != Z_OK) {
    deflateEnd(&zs);
    return false;
  }
  // Room grows with what the stream really yields: sizing it to the worst case would touch
  // (and fault in) several times the output's pages on every save.
  out.resize(head + std::max<std::size_t>(256, payload.size() / 4));
  zs.next_in = const_cast<Bytef*>(payload.data());
  zs.avail_in = static_cast<uInt>(payload.size());
  int rc = Z_OK;
  for (;;) {
    zs.next_out = out.data() + head + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - head - zs.total_out);
    rc = deflate(&zs, Z_FINISH);
    if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
    out.resize(head + 2 * (out.size() - head));
  }
  const std::size_t written = zs.total_out;
  deflateEnd(&zs);
  out.resize(head + written);
  return rc == Z_STREAM_END;
}

std::vector<std::uint8_t> container(const std::array<std::uint8_t, 4>& magic,
                                    const std::vector<std::uint8_t>& payload) {
  Writer w;
  for (std::uint8_t b : magic) w.u8(b);
  w.u8(kFormatVersion);
  w.u64(payload.size());
  std::vector<std::uint8_t> out = w.take();
  if (!deflate_append(out, payload)) out.clear();  // only when zlib cannot allocate
  return out;
}

Error bad(const std::string& what) { return Error{ErrorKind::invalid_data, what}; }
Error bad(const record::DecodeError& e) { return Error{ErrorKind::invalid_data, e.message()}; }

// The room inflate_exact starts with for `size` bytes claimed by `in`: all of it for a
// stream within 64 times its bytes (and one more, to see a stream that runs longer).
std::size_t inflate_room(std::span<const std::uint8_t> in, std::uint64_t size) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, std::max<std::size_t>(4096, in.size() * 64)));
}

// Room of a fixed size taken elsewhere (a load's scratch blocks) as inflate_exact's output:
// it never grows past it, and nothing clears it first.
struct FixedRoom {
  std::uint8_t* at;
  std::size_t room;
  std::size_t used = 0;
  std::uint8_t* data() { return at; }
  std::size_t size() const { return used; }
  void resize(std::size_t n) { used = std::min(n, room); }
};

// Inflates exactly `size` bytes from `in` into `out`, growing with what the stream really
// yields, never to the claimed length at once; one byte more than declared shows a stream
// that runs longer. Saves of many similar entries deflate about 40 to 1: start large
// enough that they need no regrowth.
//
// A `check` sees the first bytes before the rest is inflated: the first kHeadBytes (all when
// fewer), then the first MiB and every fourfold more while the whole is not out. A payload
// whose start cannot begin a valid one is refused there, not after inflating all it claims;
// on a large valid payload the checks read again at most a third of it.
using PrefixCheck = bool (*)(std::span<const std::uint8_t> prefix, std::uint64_t size);
constexpr std::size_t kHeadBytes = 256;
constexpr std::size_t kFirstLongCheck = std::size_t{1} << 20;

// Sets the room inflate_exact writes into to `n` bytes, keeping the first `kept`. A heap
// buffer that must move is moved by hand, so that the block it leaves is zeroed first.
void make_room(FixedRoom& room, std::size_t n, std::size_t) { room.resize(n); }
void make_room(std::vector<std::uint8_t>& out, std::size_t n, std::size_t kept) {
  if (n <= out.capacity()) {
    out.resize(n);
    return;
  }
  std::vector<std::uint8_t> larger(n);
  std::copy_n(out.begin(), std::min(kept, out.size()), larger.begin());
  detail::wipe_bytes(out);
  out.swap(larger);
}

void wipe_room(FixedRoom& room) noexcept {
  if (room.size() > 0) explicit_bzero(room.data(), room.size());
}
void wipe_room(std::vector<std::uint8_t>& out) noexcept { detail::wipe_bytes(out); }

// zlib's working memory holds the last 32 KiB it inflated (its window): zeroed as it goes
// back, like the bytes inflated. Each block carries its size in front of it.
constexpr std::size_t kZlibHeader = alignof(std::max_align_t);
voidpf zlib_alloc(voidpf, uInt items, uInt size) {
  const std::size_t bytes = std::size_t{items} * size;
  void* block = ::operator new(bytes + kZlibHeader, std::nothrow);
  if (block == nullptr) return Z_NULL;
  *static_cast<std::size_t*>(block) = bytes;
  return static_cast<std::byte*>(block) + kZlibHeader;
}
void zlib_free(voidpf, voidpf address) {
  if (address == Z_NULL) return;
  std::byte* block = static_cast<std::byte*>(address) - kZlibHeader;
  explicit_bzero(address, *reinterpret_cast<const std::size_t*>(block));
  ::operator delete(block);
}

// An inflate stream into `out`, ended however inflate_exact is left (out of memory growing
// `out` included): `out` is zeroed then unless what it holds was kept.
template <class Out>
class InflateStream {
 public:
  explicit InflateStream(Out& out) : out_(out) {
    zs.zalloc = zlib_alloc;
    zs.zfree = zlib_free;
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  ~InflateStream() {
    if (begun_) inflateEnd(&zs);
    if (!kept_) wipe_room(out_);
  }
  bool begin() { return begun_ = inflateInit(&zs) == Z_OK; }
  void keep() { kept_ = true; }

  z_stream zs{};

 private:
  Out& out_;
  bool begun_ = false;
  bool kept_ = false;
};

template <class Out>
bool inflate_exact(std::span<const std::uint8_t> in, std::uint64_t size, Out& out,
                   std::span<const std::uint8_t> dict = {}, PrefixCheck check = nullptr) {
  if (size > kMaxRatio * in.size() + 64) return false;
  InflateStream<Out> stream(out);
  z_stream& zs = stream.zs;
  if (!stream.begin()) return false;
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  const std::uint64_t limit = size + 1;
  make_room(out, inflate_room(in, size), 0);
  std::uint64_t next_check = std::min<std::uint64_t>(size, kHeadBytes);
  for (;;) {
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    if (check != nullptr && zs.total_out < next_check)
      zs.avail_out = static_cast<uInt>(std::min<std::uint64_t>(zs.avail_out, next_check - zs.total_out));
    rc = inflate(&zs, Z_NO_FLUSH);
    if (check != nullptr && zs.total_out >= next_check) {
      if (!check(std::span<const std::uint8_t>(out.data(), zs.total_out), size)) {
        rc = Z_DATA_ERROR;
        break;
      }
      next_check = std::max<std::uint64_t>(kFirstLongCheck, next_check * 4);
      if (next_check >= size) check = nullptr;
      if (rc == Z_OK) continue;
    }
    if (rc == Z_NEED_DICT && !dict.empty() &&
        inflateSetDictionary(&zs, dict.data(), static_cast<uInt>(dict.size())) == Z_OK)
      continue;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (zs.avail_out == 0 && out.size() < limit) {
      const std::size_t had = out.size();
      make_room(out, static_cast<std::size_t>(std::min<std::uint64_t>(limit, out.size() * 2)), zs.total_out);
      if (out.size() > had) continue;
    }
    if (zs.avail_out == 0 || rc == Z_BUF_ERROR) break;
  }
  const bool whole = rc == Z_STREAM_END && zs.total_out == size && zs.avail_in == 0;
  out.resize(zs.total_out);
  if (whole) stream.keep();
  return whole;
}

// Returns the payload of a container with the given magic, at most `max_size` bytes.
Result<detail::Payload> open_container(std::span<const std::uint8_t> bytes, std::uint64_t max_size,
                                       PrefixCheck check = nullptr) {
  Reader r(bytes);
  auto magic = r.fixed<4>();
  auto version = r.u8();
  auto size = r.u64();
  if (!magic || !version || !size) return result::unexpected(bad("truncated header"));
  if (*version != kFormatVersion) return result::unexpected(bad("unknown format version"));
  const auto in = bytes.subspan(r.offset());
  if (*size > kMaxRatio * in.size() + 64) return result::unexpected(bad("implausible length"));
  if (*size > max_size) return result::unexpected(bad("too large"));
  std::vector<std::uint8_t> inflated;
  const bool whole = inflate_exact(in, *size, inflated, {}, check);
  detail::Payload payload(std::move(inflated));  // zeroed when it goes, whole or not
  if (!whole) return result::unexpected(bad("corrupt compressed data"));
  return payload;
}

bool has_magic(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 4>& magic) {
  return bytes.size() >= 4 && std::equal(magic.begin(), magic.end(), bytes.begin());
}

Decoded<std::vector<ActorId>> read_actors(Reader& r) {
  const std::size_t at = r.offset();
  RESULT_TRY(const std::size_t n, r.count(1));
  if (n > detail::kMaxActors) return r.fail(DecodeErrorKind::count_too_large, at);
  std::vector<ActorId> actors;
  actors.reserve(std::min<std::size_t>(n, 1 << 10));
  for (std::size_t i = 0; i < n; ++i) {
    RESULT_TRY(ActorId a, r.bytes());
    actors.push_back(std::move(a));
  }
  std::vector<ActorId> sorted = actors;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return r.fail(DecodeErrorKind::invalid_value);
  return actors;
}

// What the change records of a save are read against: counters and times are deltas from
// the records before, dependencies distances back among them.
struct RecordState {
  explicit RecordState(std::vector<ActorId> a) : actors(std::move(a)), seqs(actors.size(), 0) {}
  std::vector<ActorId> actors;
  std::vector<std::uint64_t> seqs;
  std::vector<ChangeHash> hashes;
  std::uint64_t max_op = 0;
  std::int64_t time = 0;
  std::uint32_t last_actor = 0;  // the actor index of the record read last
};

// One change record: fills the header, the op count and the hash, returns the body (a view
// of the reader's input).
Decoded<std::span<const std::uint8_t>> read_record(Reader& r, RecordState& st, DecodedChange& c) {
  const std::size_t at = r.offset();
  const std::size_t i = st.hashes.size();
  RESULT_TRY(const std::uint32_t a, r.u32());
  if (a >= st.actors.size()) return r.fail(DecodeErrorKind::invalid_value, at);
  RESULT_TRY(const std::int64_t start_delta, r.i64());
  const std::uint64_t start = st.max_op + 1 + static_cast<std::uint64_t>(start_delta);
  if (start == 0 || start >= detail::kMaxCounter) return r.fail(DecodeErrorKind::out_of_range, at);
  RESULT_TRY(const std::int64_t time_delta, r.i64());
  st.time =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(st.time) + static_cast<std::uint64_t>(time_delta));
  RESULT_TRY(c.header.message, r.optional([](Reader& x) { return x.text(); }));
  const std::size_t deps_at = r.offset();
  RESULT_TRY(const std::size_t ndeps, r.count(1));
  if (ndeps > detail::kMaxDeps) return r.fail(DecodeErrorKind::count_too_large, deps_at);
  for (std::size_t k = 0; k < ndeps; ++k) {
    RESULT_TRY(const std::uint64_t back, r.u64());
    if (back == 0 || back > i) return r.fail(DecodeErrorKind::out_of_range);
    c.header.deps.push_back(st.hashes[i - back]);
  }
  std::sort(c.header.deps.begin(), c.header.deps.end());
  if (std::adjacent_find(c.header.deps.begin(), c.header.deps.end()) != c.header.deps.end())
    return r.fail(DecodeErrorKind::invalid_value);
  RESULT_TRY(c.op_count, r.u64());
  const std::size_t body_at = r.offset();
  RESULT_TRY(const std::size_t body_size, r.count(1));
  if (body_size > r.remaining()) return r.fail(DecodeErrorKind::truncated, body_at);
  RESULT_TRY(const auto body, r.raw(body_size));
  c.header.actor = st.actors[a];
  c.header.seq = ++st.seqs[a];
  st.last_actor = a;
  c.header.start_op = start;
  c.header.time = st.time;
  if (c.op_count >= detail::kMaxCounter - start) return r.fail(DecodeErrorKind::out_of_range, at);
  if (c.op_count > 0) st.max_op = std::max(st.max_op, start + c.op_count - 1);
  c.hash = detail::hash_change(c.header, body);
  st.hashes.push_back(c.hash);
  return body;
}

Decoded<std::vector<DecodedChange>> parse_save(std::span<const std::uint8_t> payload) {
  Reader r(payload);
  RESULT_TRY(std::vector<ActorId> actors, read_actors(r));
  RecordState st(std::move(actors));
  RESULT_TRY(const std::size_t n, r.count(7));
  std::vector<DecodedChange> out;
  // The count is bounded by the payload; the cap keeps a hostile one from reserving much.
  out.reserve(std::min<std::size_t>(n, 1 << 16));
  st.hashes.reserve(std::min<std::size_t>(n, 1 << 16));
  for (std::size_t i = 0; i < n; ++i) {
    DecodedChange c;
    RESULT_TRY(const auto body, read_record(r, st, c));
    c.body_bytes.assign(body.begin(), body.end());
    out.push_back(std::move(c));
  }
  RESULT_TRY_VOID(r.finish());
  return out;
}

// A segmented save as read from its bytes: the actor table, the segments still deflated,
// and the deflated state: whole (version 3) or in segments (version 4).
struct SegmentedSave {
  std::vector<ActorId> actors;
  std::vector<detail::Segment> segments;
  std::size_t changes = 0;
  std::optional<std::span<const std::uint8_t>> state;
  std::uint64_t state_size = 0;
  std::vector<detail::StateSegment> state_segments;
};

bool is_segmented(std::span<const std::uint8_t> bytes) {
  return has_magic(bytes, kSaveMagic) && bytes.size() >= 5 && bytes[4] >= kSegmentedVersion &&
         bytes[4] <= kDerivedTextsVersion;
}

// The state of a version-4 save: its header, then segments of one object at least each
// (from version 6, each with its form; the derived form from version 7).
Result<void> open_state_segments(Reader& r, SegmentedSave& save, std::uint8_t version) {
  const bool forms = version >= kStateColumnsVersion;
  const std::uint8_t last_form =
      version >= kDerivedTextsVersion ? detail::kStateDerivedForm : detail::kStateSharedKeysForm;
  auto header_size = r.u64();
  auto header_bytes = r.count(1);
  if (!header_size || !header_bytes) return result::unexpected(bad("truncated state"));
  auto header = r.raw(*header_bytes);
  auto n = r.count(3);
  if (!header || !n || *n == 0) return result::unexpected(bad("truncated state"));
  if (*header_size > kMaxRatio * header->size() + 64 || *header_size > detail::kMaxSavedBytes)
    return result::unexpected(bad("corrupt compressed data"));
  save.state_size = *header_size;
  std::uint64_t total = 0;
  std::uint32_t first = 0;
  save.state_segments.reserve(*n);
  for (std::size_t s = 0; s < *n; ++s) {
    auto form = forms ? r.u8() : Decoded<std::uint8_t>(detail::kStateRecordsForm);
    if (!form) return result::unexpected(bad("truncated state"));
    if (*form > last_form) return result::unexpected(bad("unknown state segment form"));
    // The count of objects is checked against the inflated size: it may exceed what is left.
    auto count = r.u64();
    auto raw_size = r.u64();
    auto deflated = r.bytes();
    if (!count || !raw_size || !deflated) return result::unexpected(bad("truncated state"));
    total += *raw_size;
    if (*raw_size > detail::kMaxSavedBytes || total > detail::kMaxSavedBytes)
      return result::unexpected(bad("too large"));
    // Every object takes two bytes at least.
    if (*count == 0 || *count > *raw_size / 2 || *raw_size > kMaxRatio * deflated->size() + 64)
      return result::unexpected(bad("corrupt compressed data"));
    const auto end = static_cast<std::uint32_t>(first + *count);
    save.state_segments.push_back(detail::StateSegment{
        first, end, *raw_size, std::make_shared<const std::vector<std::uint8_t>>(std::move(*deflated)), *form});
    first = end;
  }
  save.state = *header;
  return {};
}

Result<SegmentedSave> open_segmented(std::span<const std::uint8_t> bytes) {
  SegmentedSave save;
  Reader r(bytes.subspan(5));
  auto actors = read_actors(r);
  if (!actors) return result::unexpected(bad(actors.error()));
  save.actors = std::move(*actors);
  auto segments = r.count(3);
  if (!segments) return result::unexpected(bad(segments.error()));
  // Segments are inflated one at a time, but a load may keep every body: the whole is capped.
  std::uint64_t total = 0;
  const bool forms = bytes[4] >= kHistoryColumnsVersion;
  for (std::size_t s = 0; s < *segments; ++s) {
    // From version 5 a segment says whether its records are in columns, and their size so.
    auto form = forms ? r.u8() : Decoded<std::uint8_t>(0);
    if (!form) return result::unexpected(bad("truncated segment"));
    if (*form > 1) return result::unexpected(bad("unknown segment form"));
    auto count = r.count(1);
    auto raw_size = r.u64();
    auto columns_size = *form == 1 ? r.u64() : Decoded<std::uint64_t>(0);
    auto deflated = r.bytes();
    if (!count || !raw_size || !columns_size || !deflated) return result::unexpected(bad("truncated segment"));
    total += *raw_size;
    if (*raw_size > detail::kMaxSavedBytes || total > detail::kMaxSavedBytes)
      return result::unexpected(bad("too large"));
    // A save writes columns only where the records stay within deflate's own ratio.
    if (*count == 0 || *raw_size > UINT32_MAX || *raw_size > kMaxRatio * deflated->size() + 64 ||
        (*form == 1 && (*columns_size == 0 || *columns_size > kMaxRatio * deflated->size() + 64)))
      return result::unexpected(bad("corrupt compressed data"));
    detail::Segment seg{save.changes, *count, *raw_size,
                        std::make_shared<const std::vector<std::uint8_t>>(std::move(*deflated))};
    seg.columns_size = *columns_size;
    save.segments.push_back(std::move(seg));
    save.changes += *count;
  }
  if (bytes[4] >= kStateSegmentsVersion) {
    auto present = r.boolean();
    if (!present) return result::unexpected(bad(present.error()));
    if (*present) RESULT_TRY_VOID(open_state_segments(r, save, bytes[4]));
  } else if (bytes[4] == kStateVersion) {
    auto present = r.boolean();
    if (!present) return result::unexpected(bad(present.error()));
    if (*present) {
      auto size = r.u64();
      auto n = r.count(1);
      if (!size || !n) return result::unexpected(bad("truncated state"));
      save.state_size = *size;
      save.state = *r.raw(*n);
    }
  }
  if (auto done = r.finish(); !done) return result::unexpected(bad(done.error()));
  return save;
}

// A segment's change records as a version-4 save holds them, whichever form it has.
bool segment_records(const detail::Segment& s, std::span<const std::uint8_t> dict, std::vector<std::uint8_t>& out) {
  if (s.columns_size == 0) return inflate_exact(*s.deflated, s.raw_size, out, dict);
  std::vector<std::uint8_t> columns;
  return inflate_exact(*s.deflated, s.columns_size, columns) &&
         detail::decode_history_columns(columns, s.count, s.raw_size, out);
}

// Deflates `seg.count` records that follow op counter `base`: in columns (at `level`) when
// they read as such and come back whole, as they are otherwise (with `dict` as preset
// dictionary).
bool deflate_records(detail::Segment& seg, std::span<const std::uint8_t> raw, std::uint64_t base,
                     std::span<const std::uint8_t> dict, int level) {
  auto deflated = std::make_shared<std::vector<std::uint8_t>>();
  const std::vector<std::uint8_t> columns = detail::encode_history_columns(raw, seg.count, base);
  if (!columns.empty()) {
    if (!deflate_append(*deflated, columns, {}, level)) return false;
    // Checked before it is written: a segment that would not read back stays as records.
    std::vector<std::uint8_t> back;
    if (raw.size() <= kMaxRatio * deflated->size() + 64 && columns.size() <= kMaxRatio * deflated->size() + 64 &&
        detail::decode_history_columns(columns, seg.count, raw.size(), back) &&
        std::equal(back.begin(), back.end(), raw.begin(), raw.end())) {
      seg.columns_size = columns.size();
      seg.deflated = std::move(deflated);
      return true;
    }
    deflated->clear();
  }
  if (!deflate_append(*deflated, raw, dict)) return false;
  seg.columns_size = 0;
  seg.deflated = std::move(deflated);
  return true;
}

// Reads the change records of `segments` in order: calls
// `on_change(change, body, segment index, body offset in the segment)` for each record and
// `on_segment(segment index, dictionary of the later segments)` after each segment.
template <class OnChange, class OnSegment>
Result<void> read_segments(const std::vector<detail::Segment>& segments, RecordState& st, OnChange&& on_change,
                           OnSegment&& on_segment) {
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> dict;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const detail::Segment& seg = segments[s];
    if (!segment_records(seg, dict, raw)) return result::unexpected(bad("corrupt compressed data"));
    Reader rr(raw);
    for (std::size_t k = 0; k < seg.count; ++k) {
      DecodedChange c;
      auto body = read_record(rr, st, c);
      if (!body) return result::unexpected(bad(body.error()));
      RESULT_TRY_VOID(on_change(c, *body, static_cast<std::uint32_t>(s),
                                static_cast<std::uint32_t>(body->data() - raw.data())));
    }
    if (auto done = rr.finish(); !done) return result::unexpected(bad(done.error()));
    if (s == 0) dict = dict_of(raw);
    on_segment(s, dict);
  }
  return {};
}

// Keeps the segments a document was read from: bodies point into them, and the full ones
// that open the history are written again as they stand.
void keep_segments(Document::Impl& d, std::vector<detail::Segment> segments) {
  for (const detail::Segment& s : segments) {
    if (s.raw_size < kSegmentBytes) break;
    d.save_cache.push_back(s);
  }
  d.loaded_segments = std::move(segments);
}

// Loads a segmented save into a fresh document by replaying it: bodies are decoded from
// the inflated segment and then dropped, the document keeps the deflated segments.
Result<void> load_segmented(Document::Impl& d, SegmentedSave save) {
  RecordState st(std::move(save.actors));
  detail::ChangeBody scratch;  // one body's op records, reused change after change
  auto read = read_segments(
      save.segments, st,
      [&](DecodedChange& c, std::span<const std::uint8_t> body, std::uint32_t segment,
          std::uint32_t at) -> Result<void> {
        if (d.by_hash.count(c.hash) != 0) return result::unexpected(bad("a change saved twice"));
        auto decoded = detail::decode_body_into(body, c.header.start_op, c.header.actor, scratch);
        if (!decoded) return result::unexpected(bad(decoded.error()));
        if (scratch.op_count != c.op_count)
          return result::unexpected(Error{ErrorKind::invalid_change, "operation count mismatch"});
        c.body = std::move(scratch);
        auto applied = d.apply_change(c);
        scratch = std::move(*c.body);
        RESULT_TRY_VOID(applied);
        detail::StoredChange& stored = d.log.back();
        stored.body.clear();
        stored.segment = segment;
        stored.body_at = at;
        stored.body_size = static_cast<std::uint32_t>(body.size());
        return {};
      },
      [&](std::size_t s, const std::vector<std::uint8_t>& dict) {
        if (s == 0) d.loaded_dict = dict;
        d.save_dict = dict;
      });
  RESULT_TRY_VOID(read);
  keep_segments(d, std::move(save.segments));
  return {};
}

// A save's state inflated: whole, or the header and then segment by segment. A large part
// within inflate's usual ratio lies in the blocks of a scratch arena: pages a load before
// faulted in, not cleared first, and wiped when the state has been read. Another part lies
// on the heap, a part past that ratio starting small and growing with what its stream yields.
// The parts are independent streams: a large state's are inflated on two threads.
class InflatedState {
 public:
  InflatedState() = default;
  InflatedState(const InflatedState&) = delete;
  InflatedState& operator=(const InflatedState&) = delete;
  // The parts on the heap (a small state whole, a segmented state's header and last
  // segment, segments past inflate's usual ratio) are zeroed; the arena wipes its own.
  ~InflatedState() {
    for (std::vector<std::uint8_t>& part : grown_) detail::wipe_bytes(part);
  }

  // Plans the next part; `inflate` fills them all.
  void add(std::span<const std::uint8_t> in, std::uint64_t size) {
    Part part{in, size, FixedRoom{nullptr, 0}, true};
    const std::size_t room = inflate_room(in, size);
    if (room == size + 1 && room >= kScratchBytes)
      if (void* at = scratch_.take(room)) part = Part{in, size, FixedRoom{static_cast<std::uint8_t*>(at), room}, false};
    planned_.push_back(part);
  }

  bool inflate() {
    grown_.resize(planned_.size());
    std::uint64_t total = 0;
    for (const Part& p : planned_) total += p.size;
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t k = 0; !failed.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < planned_.size();) {
        Part& p = planned_[k];
        const bool ok = p.on_heap ? inflate_exact(p.in, p.size, grown_[k]) : inflate_exact(p.in, p.size, p.room);
        if (!ok) failed.store(true, std::memory_order_relaxed);
      }
    };
    if (total >= kTwoThreadBytes && planned_.size() > 1) {
      // What the second thread throws (out of memory for a part's growing buffer) is thrown
      // again here, as it would be with one thread, rather than ending the process.
      std::exception_ptr thrown;
      SecondThread helper([&] {
        try {
          work();
        } catch (...) {
          thrown = std::current_exception();
          failed.store(true, std::memory_order_relaxed);
        }
      });  // or all of it here, when no thread can be had
      work();
      helper.join();
      if (thrown) std::rethrow_exception(thrown);
    } else {
      work();
    }
    if (failed.load()) return false;
    for (std::size_t k = 0; k < planned_.size(); ++k) {
      Part& p = planned_[k];
      parts.push_back(p.on_heap ? std::span<const std::uint8_t>(grown_[k])
                                : std::span<const std::uint8_t>(p.room.data(), p.room.size()));
    }
    return true;
  }

  std::vector<std::span<const std::uint8_t>> parts;

 private:
  static constexpr std::size_t kScratchBytes = 32 << 10;
  static constexpr std::uint64_t kTwoThreadBytes = 1 << 20;
  struct Part {
    std::span<const std::uint8_t> in;
    std::uint64_t size;
    FixedRoom room;
    bool on_heap;
  };
  detail::LoadArena scratch_;
  std::vector<Part> planned_;
  std::vector<std::vector<std::uint8_t>> grown_;
};

bool inflate_state(const SegmentedSave& save, InflatedState& raws) {
  if (save.state_segments.empty() && save.state_size > detail::kMaxSavedBytes) return false;
  // The whole state, or its header first and then the segments.
  raws.add(*save.state, save.state_size);
  for (const detail::StateSegment& seg : save.state_segments) raws.add(*seg.deflated, seg.raw_size);
  return raws.inflate();
}

// Shows every change of `segments` to `f(body, first op counter, actor index)`; false from f
// stops with an error.
template <class F>
Result<void> read_bodies(const std::vector<detail::Segment>& segments, const std::vector<ActorId>& actors,
                         F&& f) {
  RecordState st(actors);
  return read_segments(
      segments, st,
      [&](DecodedChange& c, std::span<const std::uint8_t> body, std::uint32_t,
          std::uint32_t) -> Result<void> {
        if (!f(body, c.header.start_op, st.last_actor))
          return result::unexpected(bad("a derived text's history does not read"));
        return {};
      },
      [](std::size_t, const std::vector<std::uint8_t>&) {});
}

// Rebuilds the texts a save wrote as derived from its history, and checks them against the
// lengths the save gave.
Result<void> derive_texts(Document::Impl& d, const std::vector<detail::Segment>& segments,
                          const std::vector<detail::DerivedText>& texts) {
  std::vector<OpId> ids;
  ids.reserve(texts.size());
  for (const detail::DerivedText& t : texts) ids.push_back(d.objects[t.obj].id);
  detail::TextDeriver deriver(d, std::move(ids));
  RESULT_TRY_VOID(read_bodies(
      segments, d.actors, [&](std::span<const std::uint8_t> body, std::uint64_t start, std::uint32_t actor) {
        return deriver.add(body, start, actor);
      }));
  std::vector<detail::Sequence::Piece> pieces;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    detail::Sequence& seq = *d.objects[texts[k].obj].seq;
    if (!deriver.order(k, pieces))
      return result::unexpected(bad("a derived text's history does not make one text"));
    seq.fill(pieces, std::move(deriver.chars(k)));
    if (seq.length() != texts[k].length || seq.visible() != texts[k].visible)
      return result::unexpected(bad("a derived text does not match its save"));
  }
  return {};
}

// Whether the save may write text `i` as derived from its history: a text large enough and a
// history small enough for what it saves, and a derivation from that history that gives the
// text as it stands (anything the derivation does not model, or a history that lacks changes
// the state holds, keeps it explicit). It reads the history as the document holds it, never
// through body_of's cache: the history may be written on a second thread meanwhile.
bool derivable_text(const Document::Impl& d, std::uint32_t i) {
  const detail::Sequence& seq = *d.objects[i].seq;
  if (seq.length() == 0 || seq.length() < detail::derive_min_elements.load(std::memory_order_relaxed))
    return false;
  std::uint64_t runs = 0;
  seq.for_each_piece([&](const detail::Run&) { ++runs; });
  // About what its runs take in an explicit state: the visible characters and a few bytes a run.
  const std::uint64_t explicit_bytes = seq.visible() + 6 * runs;
  // The history: the segments of the save the document came from (unread, or holding the
  // bodies of the changes read from them), then the bodies the log holds itself.
  std::uint64_t history_bytes = 0;
  for (const detail::Segment& s : d.loaded_segments) history_bytes += s.raw_size;
  for (const detail::StoredChange& c : d.log)
    if (c.segment == UINT32_MAX) history_bytes += c.body.size();
  if (history_bytes /
          std::max<std::uint64_t>(1, detail::derive_history_ratio.load(std::memory_order_relaxed)) >
      explicit_bytes)
    return false;
  detail::TextDeriver deriver(d, {d.objects[i].id});
  auto add = [&](std::span<const std::uint8_t> body, std::uint64_t start, std::uint32_t actor) {
    return deriver.add(body, start, actor);
  };
  if (!d.loaded_segments.empty() && !read_bodies(d.loaded_segments, d.actors, add)) return false;
  for (const detail::StoredChange& c : d.log)
    if (c.segment == UINT32_MAX &&
        !add(std::span<const std::uint8_t>(c.body.data(), c.body.size()), c.start_op, c.actor))
      return false;
  std::vector<detail::Sequence::Piece> pieces;
  return deriver.order(0, pieces) && detail::same_elements(seq, pieces, deriver.chars(0));
}

// Builds a fresh document from a save's state; its history stays deflated and unread.
Result<void> load_state(Document::Impl& d, SegmentedSave save) {
  InflatedState raws;
  if (!inflate_state(save, raws)) return result::unexpected(bad("corrupt compressed data"));
  const std::vector<std::span<const std::uint8_t>>& parts = raws.parts;
  if (save.state_segments.empty()) {
    if (auto read = detail::decode_state(d, parts[0], save.changes); !read)
      return result::unexpected(bad(read.error()));
  } else {
    std::vector<std::span<const std::uint8_t>> spans(parts.begin() + 1, parts.end());
    std::vector<std::size_t> counts;
    std::vector<std::uint8_t> forms;
    counts.reserve(parts.size());
    forms.reserve(parts.size());
    for (const detail::StateSegment& seg : save.state_segments) {
      counts.push_back(seg.end - seg.first);
      forms.push_back(seg.form);
    }
    std::vector<detail::DerivedText> derived;
    if (auto read = detail::decode_state(d, parts[0], spans, counts, forms, save.changes, &derived); !read)
      return result::unexpected(bad(read.error()));
    if (!derived.empty()) RESULT_TRY_VOID(derive_texts(d, save.segments, derived));
    // The next save writes these again as they stand until their objects change.
    d.state_segments = std::move(save.state_segments);
    d.last_touched = detail::kNoObj;
  }
  d.pending_changes = save.changes;
  d.unread_max_op = d.max_op;
  d.history_pending = true;
  d.unread_heads = d.heads;
  for (std::uint32_t k = 0; k < d.unread_heads.size(); ++k) d.by_hash.emplace(d.unread_heads[k], Document::Impl::kUnreadHead | k);
  d.loaded_segments = std::move(save.segments);
  return {};
}

// Whether the start of a payload of `size` bytes can begin a valid one. A save: its leading
// actor count (a byte each at least, a million at most). A chunk: its change count, the
// changes these bytes hold and the start of the one they end in; only reading past them
// leaves it undecided. The whole payload is checked in full anyway.
bool save_start_plausible(std::span<const std::uint8_t> prefix, std::uint64_t size) {
  Reader r(prefix);
  const auto actors = r.u64();
  return !actors || (*actors <= detail::kMaxActors && *actors <= size);
}

bool chunk_start_plausible(std::span<const std::uint8_t> prefix, std::uint64_t size) {
  Reader r(prefix, static_cast<std::size_t>(size - prefix.size()));
  const auto undecided = [](const record::DecodeError& e) { return e.kind == DecodeErrorKind::truncated; };
  const auto n = r.count(1 + detail::kMinChangeSize);
  if (!n) return undecided(n.error());
  for (std::size_t i = 0; i < *n; ++i) {
    if (r.at_end()) return true;
    const auto len = r.count(1);
    if (!len) return undecided(len.error());
    const std::size_t there = std::min(*len, r.remaining());
    const auto checked = detail::check_change_start(*r.raw(there), *len - there);
    if (!checked) return there < *len && undecided(checked.error());
  }
  return r.finish().has_value();
}

Decoded<std::vector<DecodedChange>> parse_chunk(std::span<const std::uint8_t> payload) {
  Reader r(payload);
  RESULT_TRY(const std::size_t n, r.count(1 + detail::kMinChangeSize));
  std::vector<DecodedChange> out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = r.offset();
    RESULT_TRY(std::vector<std::uint8_t> copied, r.bytes());
    const detail::Payload bytes(std::move(copied));
    const bool keep = kept + bytes.bytes().size() <= detail::kKeepDecodedBytes;
    if (keep) kept += bytes.bytes().size();
    auto c = detail::decode_change(bytes.bytes(), keep);
    if (!c) return r.fail(c.error().kind, at);
    out.push_back(std::move(*c));
  }
  RESULT_TRY_VOID(r.finish());
  return out;
}

Result<std::vector<DecodedChange>> parse_any(std::span<const std::uint8_t> bytes) {
  if (is_segmented(bytes)) {
    RESULT_TRY(SegmentedSave save, open_segmented(bytes));
    // Only the changes are applied, but a save whose state is damaged is refused whole.
    if (InflatedState raws; save.state && !inflate_state(save, raws))
      return result::unexpected(bad("corrupt compressed data"));
    RecordState st(std::move(save.actors));
    std::vector<DecodedChange> out;
    RESULT_TRY_VOID(read_segments(
        save.segments, st,
        [&](DecodedChange& c, std::span<const std::uint8_t> body, std::uint32_t,
            std::uint32_t) -> Result<void> {
          c.body_bytes.assign(body.begin(), body.end());
          out.push_back(std::move(c));
          return {};
        },
        [](std::size_t, const std::vector<std::uint8_t>&) {}));
    return out;
  }
  const bool full = has_magic(bytes, kSaveMagic);
  if (!full && !has_magic(bytes, kChunkMagic)) return result::unexpected(bad("not a saved document"));
  RESULT_TRY(const detail::Payload payload,
             open_container(bytes, detail::kMaxSavedBytes, full ? save_start_plausible : chunk_start_plausible));
  auto parsed = full ? parse_save(payload.bytes()) : parse_chunk(payload.bytes());
  if (!parsed) return result::unexpected(bad(parsed.error()));
  return std::move(*parsed);
}

// The running values a change record is written against.
struct WriteState {
  std::uint64_t max_op = 0;
  std::int64_t time = 0;
  void after(const detail::StoredChange& c) {
    time = c.time;
    if (c.op_count > 0) max_op = std::max(max_op, c.start_op + c.op_count - 1);
  }
};

void write_record(Writer& w, const Document::Impl& d, std::size_t i, WriteState& st) {
  const detail::StoredChange& c = d.log[i];
  w.u32(c.actor);
  w.i64(static_cast<std::int64_t>(c.start_op - (st.max_op + 1)));
  w.i64(static_cast<std::int64_t>(static_cast<std::uint64_t>(c.time) - static_cast<std::uint64_t>(st.time)));
  w.optional(c.message.get(), [](Writer& x, const std::string& m) { x.text(m); });
  w.count(c.deps.size());
  for (std::uint32_t dep : c.deps) w.u64(i - dep);
  w.u64(c.op_count);
  w.bytes(d.body_of(c));
  st.after(c);
}

// A generator seeded once per thread from the system's entropy: opening the entropy source
// for every new document is costly.
ActorId random_actor() {
  thread_local std::mt19937_64 gen = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }();
  ActorId a(16);
  for (std::size_t i = 0; i < a.size(); i += 8) {
    const std::uint64_t x = gen();
    std::memcpy(a.data() + i, &x, 8);
  }
  return a;
}

// A change's body size, without inflating the segment that holds it.
std::size_t body_size(const detail::StoredChange& c) {
  return c.segment == UINT32_MAX ? c.body.size() : c.body_size;
}

}  // namespace

// A save's history read apart from the document that takes it: the log it rebuilds, that
// log's index and the dictionary its segments give. Stays in place: the index reads the log.
struct detail::HistoryRead {
  HistoryRead() = default;
  HistoryRead(const HistoryRead&) = delete;
  HistoryRead& operator=(const HistoryRead&) = delete;

  decltype(Document::Impl::log) log;
  detail::LogIndex index{detail::LogHashes{&log, nullptr}};
  std::optional<std::vector<std::uint8_t>> dict;
  Result<void> outcome;
};

namespace {

using detail::HistoryRead;

// Reads the records of `segments` (written against `actors`) into `h`. Touches nothing else,
// so that it may run beside a load of the same save's state.
void read_history(const std::vector<ActorId>& actors, const std::vector<detail::Segment>& segments,
                  HistoryRead& h) {
  RecordState st(actors);
  h.outcome = read_segments(
      segments, st,
      [&](DecodedChange& c, std::span<const std::uint8_t> body, std::uint32_t segment,
          std::uint32_t at) -> Result<void> {
        const auto i = static_cast<std::uint32_t>(h.log.size());
        if (h.index.find(c.hash) != h.index.end()) return result::unexpected(bad("a change saved twice"));
        detail::StoredChange s;
        s.hash = c.hash;
        s.actor = st.last_actor;
        s.seq = c.header.seq;
        s.start_op = c.header.start_op;
        s.op_count = c.op_count;
        s.time = c.header.time;
        s.message = std::move(c.header.message);
        s.deps.reserve(c.header.deps.size());
        for (const ChangeHash& dep : c.header.deps) s.deps.push_back(h.index.at(dep));
        s.segment = segment;
        s.body_at = at;
        s.body_size = static_cast<std::uint32_t>(body.size());
        h.log.push_back(std::move(s));
        // Indexed once it is in the log: a lookup whose probe meets its slot with the same
        // tag reads the hash from the log, which must then hold it.
        h.index.emplace(c.hash, i);
        return {};
      },
      [&](std::size_t s, const std::vector<std::uint8_t>& dict) {
        if (s == 0) h.dict = dict;
      });
}

}  // namespace

Document::Document() : Document(random_actor()) {}

std::vector<std::uint8_t> Document::save() const { return impl_->save(kTightHistoryLevel); }

std::vector<std::uint8_t> Document::save_for_peer() const { return impl_->save(kPeerHistoryLevel); }

std::vector<std::uint8_t> Document::Impl::save(int history_level) const {
  const Impl& d = *this;
  // Full segments of earlier saves stand as they are; the rest is written again, closing a
  // segment (and keeping it for the next save) whenever it reaches kSegmentBytes. A history
  // still unread is written back as it was read.
  // Changes made since the load are written after it, in segments of their own, as long as
  // they are few: many are worth reading the history once, which lets later saves reuse
  // their full segments.
  std::size_t since_bytes = 0;
  for (const detail::StoredChange& c : d.log) since_bytes += body_size(c);
  if (d.history_pending && !d.log.empty() && (!d.unread_head_at || since_bytes > kSegmentBytes))
    d.ensure_history();
  std::vector<detail::Segment> segments;
  // The bytes of records the history writes anew, beyond the segments it reuses.
  std::size_t reused = 0;
  for (const detail::Segment& s : d.save_cache) {
    if (s.first != reused || s.first + s.count > d.log.size()) break;
    reused += s.count;
  }
  std::size_t anew = d.history_pending ? since_bytes : 0;
  for (std::size_t i = reused; !d.history_pending && i < d.log.size(); ++i) anew += body_size(d.log[i]);
  auto write_history = [&] {
    if (d.history_pending) {
      segments = d.loaded_segments;
      if (!d.log.empty()) {
        const std::size_t n = d.pending_changes;
        WriteState st{d.unread_max_op, d.unread_last_time};
        Writer raw;
        for (std::size_t i = 0; i < d.log.size(); ++i) {
          const detail::StoredChange& c = d.log[i];
          raw.u32(c.actor);
          raw.i64(static_cast<std::int64_t>(c.start_op - (st.max_op + 1)));
          raw.i64(static_cast<std::int64_t>(static_cast<std::uint64_t>(c.time) - static_cast<std::uint64_t>(st.time)));
          raw.optional(c.message.get(), [](Writer& x, const std::string& m) { x.text(m); });
          raw.count(c.deps.size());
          for (std::uint32_t dep : c.deps) {
            const std::uint64_t at = (dep & Impl::kUnreadHead) != 0 ? (*d.unread_head_at)[dep & ~Impl::kUnreadHead]
                                                                    : n + dep;
            raw.u64(n + i - at);
          }
          raw.u64(c.op_count);
          raw.bytes(d.body_of(c));
          st.after(c);
        }
        detail::Segment seg{n, d.log.size(), raw.size(), nullptr};
        if (!deflate_records(seg, raw.bytes_written(), d.unread_max_op, {}, history_level)) return false;
        segments.push_back(std::move(seg));
      }
    } else {
      std::size_t from = 0;
      for (const detail::Segment& s : d.save_cache) {
        if (s.first != from || s.first + s.count > d.log.size()) break;
        segments.push_back(s);
        from += s.count;
      }
      WriteState st;
      for (std::size_t i = 0; i < from; ++i) st.after(d.log[i]);
      Writer raw;
      std::size_t first = from;
      std::uint64_t base = st.max_op;
      auto close = [&](std::size_t end) {
        detail::Segment seg{first, end - first, raw.size(), nullptr};
        if (!deflate_records(seg, raw.bytes_written(), base,
                             segments.empty() ? std::span<const std::uint8_t>{} : std::span(d.save_dict),
                             history_level))
          return false;
        if (segments.empty()) d.save_dict = dict_of(raw.bytes_written());
        segments.push_back(std::move(seg));
        raw = Writer();
        first = end;
        base = st.max_op;
        return true;
      };
      for (std::size_t i = from; i < d.log.size(); ++i) {
        write_record(raw, d, i, st);
        if (raw.size() >= kSegmentBytes) {
          if (!close(i + 1)) return false;
          if (d.save_cache.size() + 1 == segments.size()) d.save_cache.push_back(segments.back());
        }
      }
      if (first < d.log.size() && !close(d.log.size())) return false;
    }
    return true;
  };
  // Much history to write goes on a second thread while this one writes the state (each
  // touches only what it writes: the segment cache, or the state's).
  bool history_ok = false;
  std::optional<SecondThread> history;
  if (anew > kHistoryApartBytes && d.txn_ops == 0) history.emplace([&] { history_ok = write_history(); });
  if (!history || !history->running()) {
    history_ok = write_history();
    if (!history_ok) return {};
  }

  // The state of the committed changes only: an open transaction's writes are not saved,
  // and a load of a save without state replays its history.
  Writer w;
  w.boolean(d.txn_ops == 0);
  if (d.txn_ops == 0) {
    // The header deflated too, for the stream's checksum: a damaged head must not load.
    Writer header;
    detail::encode_state_header(d, header);
    std::vector<std::uint8_t> header_deflated;
    if (!deflate_append(header_deflated, header.bytes_written(), {}, kStateLevel)) return {};
    w.u64(header.size());
    w.bytes(header_deflated);
    // Segments whose objects did not change stand as they are; the others are written
    // again over the same objects, and objects made since the last save close new segments
    // by size.
    std::vector<detail::StateSegment> states;
    const auto total = static_cast<std::uint32_t>(d.objects.size());
    const std::function<bool(std::uint32_t)> derived = [&](std::uint32_t i) { return derivable_text(d, i); };
    std::uint32_t next = 0;
    auto write = [&](std::uint32_t end) {
      Writer raw;
      const std::uint32_t stop =
          detail::encode_state_segment(d, next, end, kStateSegmentBytes, raw, &derived);
      auto deflated = std::make_shared<std::vector<std::uint8_t>>();
      if (!deflate_append(*deflated, raw.bytes_written(), {}, kStateLevel)) return false;
      states.push_back(
          detail::StateSegment{next, stop, raw.size(), std::move(deflated), detail::kStateDerivedForm});
      next = stop;
      return true;
    };
    for (const detail::StateSegment& s : d.state_segments) {
      if (s.first != next || s.end > total) break;
      if (s.deflated) {
        states.push_back(s);
        next = s.end;
        continue;
      }
      while (next < s.end)
        if (!write(s.end)) return {};
    }
    while (next < total)
      if (!write(total)) return {};
    w.count(states.size());
    for (const detail::StateSegment& s : states) {
      w.u8(s.form);
      w.u64(s.end - s.first);
      w.u64(s.raw_size);
      w.bytes(*s.deflated);
    }
    d.state_segments = std::move(states);
    d.last_touched = detail::kNoObj;
  }
  if (history) history->join();
  if (!history_ok) return {};
  Writer out;
  for (std::uint8_t b : kSaveMagic) out.u8(b);
  out.u8(kDerivedTextsVersion);
  out.count(d.actors.size());
  for (const ActorId& a : d.actors) out.bytes(a);
  out.count(segments.size());
  for (const detail::Segment& s : segments) {
    out.u8(s.columns_size != 0 ? 1 : 0);
    out.count(s.count);
    out.u64(s.raw_size);
    if (s.columns_size != 0) out.u64(s.columns_size);
    out.bytes(*s.deflated);
  }
  out.raw(w.bytes_written());
  return out.take();
}

PendingSave Document::save_incremental() const {
  const Impl& d = *impl_;
  PendingSave p;
  p.upto = d.change_total();
  if (d.saved_upto >= p.upto) return p;
  // Changes still in the unread history (a peer's save taken in) are read first.
  if (d.saved_upto < d.unread()) d.ensure_history();
  Writer w;
  w.count(p.upto - d.saved_upto);
  for (std::size_t i = std::max(d.saved_upto, d.unread()) - d.unread(); i < d.log.size(); ++i) w.bytes(d.canonical(d.log[i]));
  p.bytes = container(kChunkMagic, w.take());
  return p;
}

void Document::confirm_saved(const PendingSave& save) {
  if (save.upto <= impl_->change_total()) impl_->saved_upto = std::max(impl_->saved_upto, save.upto);
}

Result<Document> Document::load(std::span<const std::uint8_t> bytes) {
  auto impl = std::make_unique<Impl>(random_actor());
  RESULT_TRY_VOID(impl->load(bytes, false));
  impl->saved_upto = impl->change_total();
  return Document(std::move(impl));
}

Result<void> Document::Impl::load(std::span<const std::uint8_t> bytes, bool read_now) {
  Impl& d = *this;
  if (!is_segmented(bytes)) {
    RESULT_TRY(std::vector<DecodedChange> changes, parse_any(bytes));
    RESULT_TRY(const std::size_t applied, d.apply_batch(std::move(changes), false));
    (void)applied;
    return {};
  }
  RESULT_TRY(SegmentedSave save, open_segmented(bytes));
  // The document's actor table is the save's, so that its segments stay valid as written.
  for (const ActorId& a : save.actors) d.intern(a);
  if (!save.state) return load_segmented(d, std::move(save));
  if (!read_now) return load_state(d, std::move(save));
  // The history is read on a second thread while the state loads (each touches only its
  // own), then checked against the heads the state claims.
  const std::vector<ActorId> save_actors = save.actors;
  const std::vector<detail::Segment> save_segments = save.segments;
  HistoryRead h;
  SecondThread reader([&] { read_history(save_actors, save_segments, h); });
  const Result<void> loaded = load_state(d, std::move(save));
  if (reader.running()) {
    reader.join();
  } else if (loaded) {
    // No thread was to be had: read here, after the state.
    read_history(save_actors, save_segments, h);
  }
  RESULT_TRY_VOID(loaded);
  if (!d.take_history(h)) return result::unexpected(bad("a save whose history does not read"));
  return {};
}

Result<std::size_t> Document::load_incremental(std::span<const std::uint8_t> bytes) {
  RESULT_TRY(std::vector<DecodedChange> changes, parse_any(bytes));
  return impl_->apply_batch(std::move(changes), true);
}

void Document::Impl::ensure_history() const {
  if (!history_pending) return;
  HistoryRead h;
  read_history(actors, loaded_segments, h);
  // The log is a cache of what the save holds: reading it changes nothing a caller sees.
  (void)const_cast<Impl&>(*this).take_history(h);
}

bool Document::Impl::take_history(HistoryRead& read) {
  Impl& d = *this;
  d.history_pending = false;
  const std::size_t n = d.pending_changes;
  if (read.dict) {
    d.loaded_dict = *read.dict;
    d.save_dict = std::move(*read.dict);
  }
  std::vector<std::uint32_t> head_at;
  bool ok = read.outcome && read.log.size() == n;
  // The state claimed the history's heads, all of them, an op counter that none of its
  // changes passed and (when no change came since) each actor's count of changes: else new
  // changes could take ids or seqs its changes hold.
  std::vector<bool> depended(ok ? n : 0);
  std::vector<std::uint64_t> seqs(ok && d.log.empty() ? d.actor_state.size() : 0);
  std::size_t undepended = n;
  for (std::size_t i = 0; ok && i < n; ++i) {
    const detail::StoredChange& c = read.log[i];
    ok = c.op_count == 0 || c.start_op + c.op_count - 1 <= d.unread_max_op;
    if (!seqs.empty()) seqs[c.actor] = c.seq;
    for (const std::uint32_t dep : c.deps)
      if (!depended[dep]) {
        depended[dep] = true;
        --undepended;
      }
  }
  ok = ok && undepended == d.unread_heads.size();
  for (std::size_t a = 0; ok && a < seqs.size(); ++a) ok = seqs[a] == d.actor_state[a].seq;
  for (std::size_t k = 0; ok && k < d.unread_heads.size(); ++k) {
    auto it = read.index.find(d.unread_heads[k]);
    ok = it != read.index.end() && !depended[it->second];
    if (ok) head_at.push_back(it->second);
  }
  if (ok) {
    // The history goes first, then the changes applied since the load, renumbered.
    auto since = std::move(d.log);
    d.log = std::move(read.log);
    d.by_hash = std::move(read.index);
    d.by_hash.rebind(detail::LogHashes{&d.log, &d.unread_heads});
    for (detail::StoredChange& c : since) {
      for (std::uint32_t& dep : c.deps)
        dep = (dep & kUnreadHead) != 0 ? head_at[dep & ~kUnreadHead] : dep + static_cast<std::uint32_t>(n);
      d.by_hash.emplace(c.hash, static_cast<std::uint32_t>(d.log.size()));
      d.log.push_back(std::move(c));
    }
    keep_segments(d, std::move(d.loaded_segments));
  } else {
    // A history that no longer reads: the document keeps its state and the changes made
    // since the load, without the history (nor links to it).
    for (detail::StoredChange& c : d.log)
      c.deps.erase_if([](std::uint32_t dep) { return (dep & kUnreadHead) != 0; });
    for (const ChangeHash& h : d.unread_heads) {
      d.by_hash.erase(h);
      std::erase(d.heads, h);
    }
    d.loaded_segments.clear();
    // A text the state wrote derived from the history it had is written again.
    for (detail::StateSegment& s : d.state_segments) s.deflated.reset();
    d.saved_upto = d.saved_upto > n ? d.saved_upto - n : 0;
  }
  d.unread_heads.clear();
  return ok;
}

std::span<const std::uint8_t> Document::Impl::body_of(const detail::StoredChange& c) const {
  if (c.segment == UINT32_MAX) return c.body;
  if (inflated_segment != c.segment) {
    const detail::Segment& s = loaded_segments[c.segment];
    inflated_segment = UINT32_MAX;
    // The segment inflated once already, when it was loaded.
    if (!segment_records(s, c.segment == 0 ? std::span<const std::uint8_t>{} : std::span(loaded_dict), inflated)) {
      std::fprintf(stderr, "internal fault: a saved segment no longer inflates\n");
      std::abort();
    }
    inflated_segment = c.segment;
  }
  return std::span<const std::uint8_t>(inflated).subspan(c.body_at, c.body_size);
}

}  // namespace crdt

namespace crdt::detail {

std::vector<std::uint8_t> deflate_container(const std::array<std::uint8_t, 4>& magic,
                                            const std::vector<std::uint8_t>& payload) {
  return container(magic, payload);
}

Result<Payload> inflate_container(std::span<const std::uint8_t> bytes, std::uint64_t max_size) {
  return open_container(bytes, max_size);
}

}  // namespace crdt::detail
