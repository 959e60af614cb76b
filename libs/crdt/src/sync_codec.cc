// Wire forms of sync messages and persisted sync states.
#include <algorithm>
#include <string_view>

#include "change_codec.h"
#include "crdt/sync.h"
#include "deflate_container.h"
#include "record/writer.h"
#include "sync_engine.h"

namespace crdt {

namespace {

constexpr std::uint8_t kMessageVersion = 1;
constexpr std::uint8_t kSyncStateVersion = 1;

constexpr std::uint8_t kAnswersHave = 1;
constexpr std::uint8_t kMore = 2;
constexpr std::uint8_t kHasHave = 4;
constexpr std::uint8_t kDeflated = 8;  // the changes travel as one deflated container
// A whole save in place of the changes. Readers before it refuse the flag: it goes only to
// peers that said they read it.
constexpr std::uint8_t kSave = 16;
constexpr std::uint8_t kKnownFlags = kAnswersHave | kMore | kHasHave | kDeflated | kSave;

constexpr std::array<std::uint8_t, 4> kChangesMagic{'V', 'C', 'R', 'S'};
// A side says it reads whole saves by asking for a hash that no change has: a fixed text
// ending in the newest save version it reads. Readers before saves take it for a change they
// do not hold and send nothing for it, so the same message serves them; later readers take
// it out of the requests.
constexpr std::string_view kReadsSavesText = "veldrin sync: saves read up to ";
static_assert(kReadsSavesText.size() == 31);
// The first readers of saves said so with a word naming no version. Saves have changed since,
// so such a peer is sent changes, which every version reads.
constexpr std::string_view kReadsSavesUnversioned = "veldrin sync: reads whole saves!";
static_assert(kReadsSavesUnversioned.size() == 32);

bool starts_with(const ChangeHash& h, std::string_view text) {
  return std::equal(text.begin(), text.end(), h.begin(),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

ChangeHash reads_saves_word() {
  ChangeHash h{};
  std::copy(kReadsSavesText.begin(), kReadsSavesText.end(), h.begin());
  h[31] = detail::kSaveVersion;
  return h;
}
// The largest message a link carries: no sender puts more changes in one message.
constexpr std::uint64_t kMaxChangesBytes = std::uint64_t{64} << 20;
// Below this, deflate's own overhead eats the gain.
constexpr std::size_t kDeflateFrom = 512;

void write_changes(record::Writer& w, const std::vector<std::vector<std::uint8_t>>& changes) {
  w.list(changes, [](record::Writer& x, const std::vector<std::uint8_t>& c) { x.bytes(c); });
}

record::Decoded<std::vector<std::vector<std::uint8_t>>> read_changes(record::Reader& r) {
  // No change is shorter than its fixed fields: the bound keeps a run of empty items from
  // costing a vector each.
  return r.list(
      [](record::Reader& x) -> record::Decoded<std::vector<std::uint8_t>> {
        const std::size_t at = x.offset();
        RESULT_TRY(std::vector<std::uint8_t> c, x.bytes());
        if (c.size() < detail::kMinChangeSize) return x.fail(record::DecodeErrorKind::invalid_value, at);
        return c;
      },
      1 + detail::kMinChangeSize);
}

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
  const std::uint8_t flags =
      static_cast<std::uint8_t>((answers_have ? kAnswersHave : 0) | (more ? kMore : 0) | (have ? kHasHave : 0));
  auto head = [&](record::Writer& w, std::uint8_t more_flags) {
    w.u8(kMessageVersion);
    w.u8(flags | more_flags);
    write_hashes(w, heads);
    if (reads_saves) {
      w.count(need.size() + 1);
      for (const ChangeHash& h : need) w.fixed(h);
      w.fixed(reads_saves_word());
    } else {
      write_hashes(w, need);
    }
    if (have) {
      write_hashes(w, have->last_sync);
      have->bloom.encode(w);
    }
  };
  if (!save.empty()) {
    // A save is deflated already.
    record::Writer w;
    w.reserve(64 + 32 * (heads.size() + need.size()) + save.size() + 10);
    head(w, kSave);
    w.bytes(save);
    return w.take();
  }
  record::Writer list;
  std::size_t total = 10;
  for (const auto& c : changes) total += c.size() + 10;
  list.reserve(total);
  write_changes(list, changes);
  std::vector<std::uint8_t> packed;
  if (list.size() >= kDeflateFrom) {
    packed = detail::deflate_container(kChangesMagic, list.bytes_written());
    if (packed.size() >= list.size()) packed.clear();
  }
  record::Writer w;
  w.reserve(64 + 32 * (heads.size() + need.size()) + (packed.empty() ? list.size() : packed.size() + 10));
  head(w, packed.empty() ? 0 : kDeflated);
  if (packed.empty())
    w.raw(list.bytes_written());
  else
    w.bytes(packed);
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
  const std::size_t need_at = r.offset();
  RESULT_TRY(m.need, read_hashes(r, false));
  if (m.need.size() > detail::kMaxNeed) return r.fail(record::DecodeErrorKind::count_too_large, need_at);
  const auto said = std::remove_if(m.need.begin(), m.need.end(), [&](const ChangeHash& h) {
    if (starts_with(h, kReadsSavesText)) {
      if (h[31] >= detail::kSaveVersion) m.reads_saves = true;
      return true;
    }
    return starts_with(h, kReadsSavesUnversioned);
  });
  m.need.erase(said, m.need.end());
  if ((flags & kHasHave) != 0) {
    SyncHave have;
    RESULT_TRY(have.last_sync, read_hashes(r, true));
    RESULT_TRY(have.bloom, BloomFilter::decode(r));
    m.have = std::move(have);
  }
  if ((flags & kSave) != 0) {
    // In place of the changes, never empty (an empty save is no save).
    const std::size_t at = r.offset();
    if ((flags & kDeflated) != 0) return r.fail(record::DecodeErrorKind::invalid_tag, 1);
    RESULT_TRY(m.save, r.bytes());
    if (m.save.empty()) return r.fail(record::DecodeErrorKind::invalid_value, at);
  } else if ((flags & kDeflated) == 0) {
    RESULT_TRY(m.changes, read_changes(r));
  } else {
    const std::size_t at = r.offset();
    RESULT_TRY(const auto packed, r.bytes());
    auto list = detail::inflate_container(packed, kMaxChangesBytes);
    if (!list || packed.size() < 4 || !std::equal(kChangesMagic.begin(), kChangesMagic.end(), packed.begin()))
      return r.fail(record::DecodeErrorKind::invalid_value, at);
    record::Reader inner(list->bytes());
    auto changes = read_changes(inner);
    if (!changes || !inner.finish()) return r.fail(record::DecodeErrorKind::invalid_value, at);
    m.changes = std::move(*changes);
  }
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
  w.u8(kSyncStateVersion);
  write_hashes(w, shared_heads_);
  return w.take();
}

SyncState SyncState::decode(std::span<const std::uint8_t> bytes) {
  record::Reader r(bytes);
  auto version = r.u8();
  if (!version || *version != kSyncStateVersion) return {};
  auto shared = read_hashes(r, true);
  if (!shared || !r.finish()) return {};
  SyncState s;
  s.shared_heads_ = std::move(*shared);
  return s;
}

}  // namespace crdt
