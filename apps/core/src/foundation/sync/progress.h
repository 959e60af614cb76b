// What device sync has learnt about each peer, kept across links and restarts as sealed
// settings: the CRDT sync state per document and peer, the heads some peer was last seen to
// hold per document, and the time of the last completed exchange per peer. Records of a
// document carry the step (generation) they belong to; a record of another step reads as
// absent and stays until a value of the new step replaces it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date_time.h"
#include "crdt/sync.h"
#include "crdt/types.h"
#include "foundation/crdt/generation.h"
#include "foundation/storage/sealed_store.h"
#include "protocol/ids.h"

namespace foundation::sync {

using Step = crdt::GenerationId;
using Heads = std::vector<::crdt::ChangeHash>;

// A document of one lineage step.
struct DocumentKey {
  std::string name;
  Step step;
  friend auto operator<=>(const DocumentKey&, const DocumentKey&) = default;
  friend bool operator==(const DocumentKey&, const DocumentKey&) = default;
};

inline constexpr std::string_view kPeerPrefix = "sync.peer.";
inline constexpr std::string_view kConfirmedPrefix = "sync.confirmed.";
inline constexpr std::string_view kSyncedPrefix = "sync.synced.";

std::string peer_setting(std::string_view document, const protocol::DeviceId& peer);
std::string confirmed_setting(std::string_view document);
std::string synced_setting(const protocol::DeviceId& peer);

// A value tagged with its step, as stored.
struct KeptRecord {
  Step step;
  std::vector<std::uint8_t> value;
  bool operator==(const KeptRecord&) const = default;
};

std::vector<std::uint8_t> encode_kept(const Step& step, std::span<const std::uint8_t> value);
std::vector<std::uint8_t> encode_heads(const Heads& heads);
std::vector<std::uint8_t> encode_last_synced(const calendar::UtcDateTime& time);
// Total decoders of stored bytes: anything malformed is none. Bytes after a complete
// record are ignored; strings of a heads list that are not 32 bytes long are skipped.
std::optional<KeptRecord> decode_kept(std::span<const std::uint8_t> bytes);
std::optional<Heads> decode_heads(std::span<const std::uint8_t> bytes);
std::optional<calendar::UtcDateTime> decode_last_synced(std::span<const std::uint8_t> bytes);

class SyncProgress {
 public:
  explicit SyncProgress(storage::SealedStore store) : store_(std::move(store)) {}

  // The stored state of exactly that step, else a fresh one.
  [[nodiscard]] storage::StorageResult<::crdt::SyncState> peer_state(const DocumentKey& document,
                                                                     const protocol::DeviceId& peer) const;
  [[nodiscard]] storage::StorageResult<void> save_peer_state(const DocumentKey& document,
                                                             const protocol::DeviceId& peer,
                                                             const ::crdt::SyncState& state) const;
  // The heads stored for exactly that step (possibly none of them), or none.
  [[nodiscard]] storage::StorageResult<std::optional<Heads>> confirmed_heads(const DocumentKey& document) const;
  [[nodiscard]] storage::StorageResult<void> set_confirmed_heads(const DocumentKey& document,
                                                                 const Heads& heads) const;
  [[nodiscard]] storage::StorageResult<std::optional<calendar::UtcDateTime>> last_synced(
      const protocol::DeviceId& peer) const;
  [[nodiscard]] storage::StorageResult<void> set_last_synced(const protocol::DeviceId& peer,
                                                             const calendar::UtcDateTime& time) const;

  [[nodiscard]] storage::StorageResult<void> keep(std::string_view key, const Step& step,
                                                  std::span<const std::uint8_t> value) const;
  [[nodiscard]] storage::StorageResult<std::optional<std::vector<std::uint8_t>>> kept(std::string_view key,
                                                                                      const Step& step) const;

  // The settings a change of storage key drops instead of sealing again: sync states and
  // confirmed heads, which only hold what peers can resend. Last sync times are kept.
  static bool tracks(std::string_view key);

 private:
  storage::SealedStore store_;
};

}  // namespace foundation::sync
