// Saved forms. A full save holds every change in causal order, with actors as indices into
// one table, dependencies as distances back in the log and counters as deltas, deflated.
// An incremental chunk holds canonical changes, deflated. Both start with a magic, a
// version and the inflated length, so a reader never inflates more than it was told.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "document_impl.h"
#include "record/reader.h"
#include "record/writer.h"

namespace crdt {

using detail::DecodedChange;
using record::Decoded;
using record::DecodeErrorKind;
using record::Reader;
using record::Writer;

namespace {

constexpr std::array<std::uint8_t, 4> kSaveMagic{'V', 'C', 'R', 'D'};
constexpr std::array<std::uint8_t, 4> kChunkMagic{'V', 'C', 'R', 'I'};
constexpr std::uint8_t kFormatVersion = 1;
// Deflate cannot expand data by more than about 1032 to 1.
constexpr std::uint64_t kMaxRatio = 1032;

std::vector<std::uint8_t> container(const std::array<std::uint8_t, 4>& magic,
                                    const std::vector<std::uint8_t>& payload) {
  Writer w;
  for (std::uint8_t b : magic) w.u8(b);
  w.u8(kFormatVersion);
  w.u64(payload.size());
  std::vector<std::uint8_t> out = w.take();
  const std::size_t head = out.size();
  // A window no larger than the payload keeps zlib's working memory small for the
  // one-change chunks written on every edit.
  int window = 9;
  while (window < 15 && (std::size_t{1} << window) < payload.size()) ++window;
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, window, std::min(8, window - 6), Z_DEFAULT_STRATEGY) != Z_OK) {
    out.clear();  // only when zlib cannot allocate
    return out;
  }
  const uLong bound = deflateBound(&zs, static_cast<uLong>(payload.size()));
  out.resize(head + bound);
  zs.next_in = const_cast<Bytef*>(payload.data());
  zs.avail_in = static_cast<uInt>(payload.size());
  zs.next_out = out.data() + head;
  zs.avail_out = static_cast<uInt>(bound);
  const int rc = deflate(&zs, Z_FINISH);
  const std::size_t written = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    out.clear();
    return out;
  }
  out.resize(head + written);
  return out;
}

Error bad(const std::string& what) { return Error{ErrorKind::invalid_data, what}; }
Error bad(const record::DecodeError& e) { return Error{ErrorKind::invalid_data, e.message()}; }

// Returns the payload of a container with the given magic.
Result<std::vector<std::uint8_t>> open_container(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  auto magic = r.fixed<4>();
  auto version = r.u8();
  auto size = r.u64();
  if (!magic || !version || !size) return result::unexpected(bad("truncated header"));
  if (*version != kFormatVersion) return result::unexpected(bad("unknown format version"));
  const auto in = bytes.subspan(r.offset());
  if (*size > kMaxRatio * in.size() + 64) return result::unexpected(bad("implausible length"));
  std::vector<std::uint8_t> out;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return result::unexpected(bad("inflate unavailable"));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  // Grow with what the stream really yields, never to the claimed length at once; one
  // byte more than declared shows a stream that runs longer. Saves of many similar entries
  // deflate about 40 to 1: start large enough that they need no regrowth.
  const std::uint64_t limit = *size + 1;
  out.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::size_t>(4096, in.size() * 64))));
  for (;;) {
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (zs.avail_out == 0 && out.size() < limit) {
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, out.size() * 2)));
      continue;
    }
    if (zs.avail_out == 0 || rc == Z_BUF_ERROR) break;
  }
  const bool ended = rc == Z_STREAM_END;
  const std::size_t produced = zs.total_out;
  const bool all_in = zs.avail_in == 0;
  inflateEnd(&zs);
  if (!ended || produced != *size || !all_in) return result::unexpected(bad("corrupt compressed data"));
  out.resize(produced);
  return out;
}

bool has_magic(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 4>& magic) {
  return bytes.size() >= 4 && std::equal(magic.begin(), magic.end(), bytes.begin());
}

Decoded<std::vector<DecodedChange>> parse_save(std::span<const std::uint8_t> payload) {
  Reader r(payload);
  RESULT_TRY(std::vector<ActorId> actors, r.list([](Reader& x) { return x.bytes(); }));
  {
    std::vector<ActorId> sorted = actors;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
      return r.fail(DecodeErrorKind::invalid_value);
  }
  RESULT_TRY(const std::size_t n, r.count(7));
  std::vector<DecodedChange> out;
  std::vector<ChangeHash> hashes;
  // The count is bounded by the payload; the cap keeps a hostile one from reserving much.
  out.reserve(std::min<std::size_t>(n, 1 << 16));
  hashes.reserve(std::min<std::size_t>(n, 1 << 16));
  std::vector<std::uint64_t> seqs(actors.size(), 0);
  std::uint64_t max_op = 0;
  std::int64_t time = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = r.offset();
    DecodedChange c;
    RESULT_TRY(const std::uint32_t a, r.u32());
    if (a >= actors.size()) return r.fail(DecodeErrorKind::invalid_value, at);
    RESULT_TRY(const std::int64_t start_delta, r.i64());
    const std::uint64_t start = max_op + 1 + static_cast<std::uint64_t>(start_delta);
    if (start == 0 || start >= detail::kMaxCounter) return r.fail(DecodeErrorKind::out_of_range, at);
    RESULT_TRY(const std::int64_t time_delta, r.i64());
    time =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(time) + static_cast<std::uint64_t>(time_delta));
    RESULT_TRY(c.header.message, r.optional([](Reader& x) { return x.text(); }));
    RESULT_TRY(const std::size_t ndeps, r.count(1));
    for (std::size_t k = 0; k < ndeps; ++k) {
      RESULT_TRY(const std::uint64_t back, r.u64());
      if (back == 0 || back > i) return r.fail(DecodeErrorKind::out_of_range);
      c.header.deps.push_back(hashes[i - back]);
    }
    std::sort(c.header.deps.begin(), c.header.deps.end());
    if (std::adjacent_find(c.header.deps.begin(), c.header.deps.end()) != c.header.deps.end())
      return r.fail(DecodeErrorKind::invalid_value);
    RESULT_TRY(c.op_count, r.u64());
    RESULT_TRY(c.body_bytes, r.bytes());
    c.header.actor = actors[a];
    c.header.seq = ++seqs[a];
    c.header.start_op = start;
    c.header.time = time;
    if (c.op_count >= detail::kMaxCounter - start) return r.fail(DecodeErrorKind::out_of_range, at);
    if (c.op_count > 0) max_op = std::max(max_op, start + c.op_count - 1);
    c.hash = detail::hash_change(c.header, c.body_bytes);
    hashes.push_back(c.hash);
    out.push_back(std::move(c));
  }
  RESULT_TRY_VOID(r.finish());
  return out;
}

Decoded<std::vector<DecodedChange>> parse_chunk(std::span<const std::uint8_t> payload) {
  Reader r(payload);
  RESULT_TRY(const std::size_t n, r.count(2));
  std::vector<DecodedChange> out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = r.offset();
    RESULT_TRY(const std::vector<std::uint8_t> bytes, r.bytes());
    auto c = detail::decode_change(bytes);
    if (!c) return r.fail(c.error().kind, at);
    out.push_back(std::move(*c));
  }
  RESULT_TRY_VOID(r.finish());
  return out;
}

Result<std::vector<DecodedChange>> parse_any(std::span<const std::uint8_t> bytes) {
  const bool full = has_magic(bytes, kSaveMagic);
  if (!full && !has_magic(bytes, kChunkMagic)) return result::unexpected(bad("not a saved document"));
  RESULT_TRY(const std::vector<std::uint8_t> payload, open_container(bytes));
  auto parsed = full ? parse_save(payload) : parse_chunk(payload);
  if (!parsed) return result::unexpected(bad(parsed.error()));
  return std::move(*parsed);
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

}  // namespace

Document::Document() : Document(random_actor()) {}

std::vector<std::uint8_t> Document::save() const {
  const Impl& d = *impl_;
  Writer w;
  w.count(d.actors.size());
  for (const ActorId& a : d.actors) w.bytes(a);
  w.count(d.log.size());
  std::uint64_t max_op = 0;
  std::int64_t time = 0;
  for (std::size_t i = 0; i < d.log.size(); ++i) {
    const detail::StoredChange& c = d.log[i];
    w.u32(c.actor);
    w.i64(static_cast<std::int64_t>(c.start_op - (max_op + 1)));
    w.i64(static_cast<std::int64_t>(static_cast<std::uint64_t>(c.time) - static_cast<std::uint64_t>(time)));
    time = c.time;
    w.optional(c.message, [](Writer& x, const std::string& m) { x.text(m); });
    w.count(c.deps.size());
    for (std::uint32_t dep : c.deps) w.u64(i - dep);
    w.u64(c.op_count);
    w.bytes(c.body);
    if (c.op_count > 0) max_op = std::max(max_op, c.start_op + c.op_count - 1);
  }
  return container(kSaveMagic, w.take());
}

PendingSave Document::save_incremental() const {
  const Impl& d = *impl_;
  PendingSave p;
  p.upto = d.log.size();
  if (d.saved_upto >= d.log.size()) return p;
  Writer w;
  w.count(d.log.size() - d.saved_upto);
  for (std::size_t i = d.saved_upto; i < d.log.size(); ++i) w.bytes(d.canonical(d.log[i]));
  p.bytes = container(kChunkMagic, w.take());
  return p;
}

void Document::confirm_saved(const PendingSave& save) {
  if (save.upto <= impl_->log.size()) impl_->saved_upto = std::max(impl_->saved_upto, save.upto);
}

Result<Document> Document::load(std::span<const std::uint8_t> bytes) {
  RESULT_TRY(std::vector<DecodedChange> changes, parse_any(bytes));
  auto impl = std::make_unique<Impl>(random_actor());
  RESULT_TRY(const std::size_t applied, impl->apply_batch(std::move(changes), false));
  (void)applied;
  impl->saved_upto = impl->log.size();
  return Document(std::move(impl));
}

Result<std::size_t> Document::load_incremental(std::span<const std::uint8_t> bytes) {
  RESULT_TRY(std::vector<DecodedChange> changes, parse_any(bytes));
  return impl_->apply_batch(std::move(changes), true);
}

}  // namespace crdt

namespace crdt::detail {

std::vector<std::uint8_t> deflate_container(const std::array<std::uint8_t, 4>& magic,
                                            const std::vector<std::uint8_t>& payload) {
  return container(magic, payload);
}

Result<std::vector<std::uint8_t>> inflate_container(std::span<const std::uint8_t> bytes) {
  return open_container(bytes);
}

}  // namespace crdt::detail
