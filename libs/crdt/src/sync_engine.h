// The sync state machine over the few things it needs of a change log, so that it stays
// apart from how documents store their changes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crdt/sync.h"

namespace crdt::detail {

// Changes one message may ask for by hash; more wait for the next round.
inline constexpr std::size_t kMaxNeed = std::size_t{1} << 14;

class ChangeStore {
 public:
  virtual ~ChangeStore() = default;
  virtual std::vector<ChangeHash> heads() const = 0;  // ascending
  virtual bool has_change(const ChangeHash& hash) const = 0;
  // Dependencies of an applied change (empty for an unknown one).
  virtual std::vector<ChangeHash> deps(const ChangeHash& hash) const = 0;
  virtual std::optional<std::vector<std::uint8_t>> change_bytes(const ChangeHash& hash) const = 0;
  // Applied changes not reachable from `have`, in a causal order; unknown hashes are ignored.
  virtual std::vector<ChangeHash> changes_since(std::span<const ChangeHash> have) const = 0;
  // Changes waiting for dependencies, and the dependencies they wait for that nobody sent.
  virtual std::vector<ChangeHash> queued() const = 0;
  virtual std::vector<ChangeHash> missing_deps() const = 0;
  // Atomic: on error nothing is applied.
  virtual Result<void> apply_changes(std::span<const std::vector<std::uint8_t>> changes) = 0;
  // A whole save of the store, or nothing when it cannot give one.
  virtual std::optional<std::vector<std::uint8_t>> whole_save() const { return std::nullopt; }
  // Takes in a peer's whole save; atomic as apply_changes.
  virtual Result<void> apply_save(std::span<const std::uint8_t> /*save*/) {
    return result::unexpected(Error{ErrorKind::invalid_data, "this store takes no saves"});
  }
};

struct SyncEngine {
  struct Outgoing {
    std::vector<ChangeHash> hashes;
    std::vector<std::vector<std::uint8_t>> bytes;
    bool more = false;
  };

  // `encoded`, when given, receives the message's encoding.
  static std::optional<SyncMessage> generate(const ChangeStore& store, SyncState& state,
                                             const SyncOptions& options,
                                             std::vector<std::uint8_t>* encoded = nullptr);
  // Whether the heads moved; on error neither the store nor the state changed.
  static Result<bool> receive(ChangeStore& store, SyncState& state, const SyncMessage& message);

 private:
  static Outgoing choose(const ChangeStore& store, const SyncState& state, std::size_t budget);
};

}  // namespace crdt::detail
