// Wire forms of sync messages and persisted sync states.
#include <algorithm>

#include "crdt/sync.h"
#include "record/writer.h"

namespace crdt {

namespace {

constexpr std::uint8_t kMessageVersion = 1;
constexpr std::uint8_t kStateVersion = 1;

constexpr std::uint8_t kAnswersHave = 1;
constexpr std::uint8_t kMore = 2;
constexpr std::uint8_t kHasHave = 4;
constexpr std::uint8_t kKnownFlags = kAnswersHave | kMore | kHasHave;

void write_hashes(record::Writer& w, const std::vector<ChangeHash>& hashes) {
  w.list(hashes, [](record::Writer& x, const ChangeHash& h) { x.fixed(h); });
}

record::Decoded<std::vector<ChangeHash>> read_hashes(record::Reader& r, bool ascending) {
  const std::size_t at = r.offset();
  RESULT_TRY(auto hashes, r.list([](record::Reader& x) { return x.fixed<32>(); }, 32));
  if (ascending && std::adjacent_find(hashes.begin(), hashes.end(), std::greater_equal<>()) != hashes.end())
    return r.fail(record::DecodeErrorKind::invalid_value, at);
  return hashes;
}

}  // namespace

std::vector<std::uint8_t> SyncMessage::encode() const {
  record::Writer w;
  w.u8(kMessageVersion);
  w.u8(static_cast<std::uint8_t>((answers_have ? kAnswersHave : 0) | (more ? kMore : 0) |
                                 (have ? kHasHave : 0)));
  write_hashes(w, heads);
  write_hashes(w, need);
  if (have) {
    write_hashes(w, have->last_sync);
    have->bloom.encode(w);
  }
  w.list(changes, [](record::Writer& x, const std::vector<std::uint8_t>& c) { x.bytes(c); });
  return w.take();
}

namespace {
record::Decoded<SyncMessage> read_message(std::span<const std::uint8_t> bytes) {
  record::Reader r(bytes);
  SyncMessage m;
  RESULT_TRY(const std::uint8_t version, r.u8());
  if (version != kMessageVersion) return r.fail(record::DecodeErrorKind::invalid_tag, 0);
  RESULT_TRY(const std::uint8_t flags, r.u8());
  if ((flags & ~kKnownFlags) != 0) return r.fail(record::DecodeErrorKind::invalid_tag, 1);
  m.answers_have = (flags & kAnswersHave) != 0;
  m.more = (flags & kMore) != 0;
  RESULT_TRY(m.heads, read_hashes(r, true));
  RESULT_TRY(m.need, read_hashes(r, false));
  if ((flags & kHasHave) != 0) {
    SyncHave have;
    RESULT_TRY(have.last_sync, read_hashes(r, true));
    RESULT_TRY(have.bloom, BloomFilter::decode(r));
    m.have = std::move(have);
  }
  RESULT_TRY(m.changes, r.list([](record::Reader& x) { return x.bytes(); }));
  RESULT_TRY_VOID(r.finish());
  return m;
}
}  // namespace

Result<SyncMessage> SyncMessage::decode(std::span<const std::uint8_t> bytes) {
  auto m = read_message(bytes);
  if (!m) return result::unexpected(Error{ErrorKind::invalid_data, "sync message: " + m.error().message()});
  return std::move(*m);
}

std::vector<std::uint8_t> SyncState::encode() const {
  record::Writer w;
  w.u8(kStateVersion);
  write_hashes(w, shared_heads_);
  return w.take();
}

SyncState SyncState::decode(std::span<const std::uint8_t> bytes) {
  record::Reader r(bytes);
  auto version = r.u8();
  if (!version || *version != kStateVersion) return {};
  auto shared = read_hashes(r, true);
  if (!shared || !r.finish()) return {};
  SyncState s;
  s.shared_heads_ = std::move(*shared);
  return s;
}

}  // namespace crdt
