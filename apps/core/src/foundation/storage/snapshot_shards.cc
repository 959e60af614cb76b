#include "foundation/storage/snapshot_shards.h"

#include <algorithm>

namespace foundation::storage::pieces {
namespace {

// Starts a piece list; a whole snapshot never does (the documents' saves start with letters).
constexpr std::array<std::uint8_t, 8> kListMagic = {0x00, 'V', 'l', 'P', 'i', 'e', 'c', 0x1A};
constexpr std::uint8_t kListVersion = 1;
constexpr std::size_t kListHeader = kListMagic.size() + 1 + 4;

// Separates a document's name from its pieces' names; no document name holds it.
constexpr char kSeparator = '\x1f';

// The gear table of the rolling hash: fixed pseudo-random words (splitmix64). Changing it
// only changes where later snapshots are cut, never what a stored one reads as.
constexpr std::array<std::uint64_t, 256> kGear = [] {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = 0x5eed0f9ece5ULL;
  for (std::uint64_t& word : table) {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    word = z ^ (z >> 31);
  }
  return table;
}();

// A cut falls where the hash's top 15 bits are zero: one place in 32 KiB past the minimum.
constexpr unsigned kCutShift = 64 - 15;

}  // namespace

std::vector<std::size_t> cut(ByteView bytes) {
  std::vector<std::size_t> ends;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t limit = std::min(bytes.size(), start + kMaxBytes);
    std::size_t end = limit;
    std::uint64_t hash = 0;
    // The hash covers the last 64 bytes only, so it is started a little before the minimum.
    const std::size_t from = start + std::min<std::size_t>(kMinBytes - 64, limit - start);
    for (std::size_t i = from; i < limit; ++i) {
      hash = (hash << 1) + kGear[bytes[i]];
      if (i + 1 - start >= kMinBytes && (hash >> kCutShift) == 0) {
        end = i + 1;
        break;
      }
    }
    ends.push_back(end);
    start = end;
  }
  return ends;
}

std::string key(std::string_view name, const PieceId& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = first_key(name);
  for (std::uint8_t b : id) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

std::string first_key(std::string_view name) { return std::string(name) + kSeparator; }

std::string end_key(std::string_view name) { return std::string(name) + static_cast<char>(kSeparator + 1); }

Bytes encode_list(const std::vector<PieceId>& ids) {
  Bytes out(kListMagic.begin(), kListMagic.end());
  out.reserve(kListHeader + ids.size() * kIdBytes);
  out.push_back(kListVersion);
  const auto count = static_cast<std::uint32_t>(ids.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(count >> shift));
  for (const PieceId& id : ids) out.insert(out.end(), id.begin(), id.end());
  return out;
}

StorageResult<std::optional<std::vector<PieceId>>> decode_list(ByteView plaintext) {
  if (plaintext.size() < kListMagic.size() || !std::equal(kListMagic.begin(), kListMagic.end(), plaintext.begin()))
    return std::optional<std::vector<PieceId>>();
  if (plaintext.size() < kListHeader) return result::unexpected(StorageError::database("a snapshot's piece list is cut short"));
  if (plaintext[kListMagic.size()] != kListVersion)
    return result::unexpected(StorageError::database("a snapshot's piece list has an unknown version"));
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= static_cast<std::uint32_t>(plaintext[kListMagic.size() + 1 + i]) << (8 * i);
  // The count is checked against the bytes that follow before anything is sized by it.
  if ((plaintext.size() - kListHeader) / kIdBytes != count || (plaintext.size() - kListHeader) % kIdBytes != 0)
    return result::unexpected(StorageError::database("a snapshot's piece list does not match its count"));
  std::vector<PieceId> ids(count);
  for (std::uint32_t i = 0; i < count; ++i)
    std::copy_n(plaintext.begin() + static_cast<std::ptrdiff_t>(kListHeader + i * kIdBytes), kIdBytes, ids[i].begin());
  return std::optional<std::vector<PieceId>>(std::move(ids));
}

}  // namespace foundation::storage::pieces
