// Sync of one document with one peer. Each side keeps a SyncState per (document, peer) and
// trades SyncMessages: heads first, then a Bloom filter of the changes made since the heads
// both sides last shared, then the changes the other side's filter lacks, and explicit
// requests by hash for whatever a false positive held back. Two replicas usually level in one
// or two round trips, and after one edit the message carries about that edit. A side that
// holds nothing and says it reads saves gets the other's whole save instead of its changes,
// and loads its state rather than replaying its history.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "crdt/bloom_filter.h"
#include "crdt/document.h"

namespace crdt {

namespace detail {
struct SyncEngine;
}

// What one side holds: everything reachable from `last_sync`, plus the changes in `bloom`.
struct SyncHave {
  std::vector<ChangeHash> last_sync;  // ascending
  BloomFilter bloom;
  bool operator==(const SyncHave&) const = default;
};

struct SyncMessage {
  std::vector<ChangeHash> heads;  // the sender's heads, ascending
  std::vector<ChangeHash> need;   // changes the sender asks for by hash
  std::optional<SyncHave> have;   // absent when the receiver already holds the sender's last one
  bool answers_have = false;      // the sender had the receiver's have when it chose the changes
  bool more = false;              // changes were held back by the size cap and follow
  std::vector<std::vector<std::uint8_t>> changes;  // canonical change encodings, causal order
  // The sender's whole save, for a peer that held nothing and reads saves (empty when none):
  // the receiver loads its state rather than replaying its history.
  std::vector<std::uint8_t> save;
  bool reads_saves = false;  // the sender takes a whole save in place of changes

  std::vector<std::uint8_t> encode() const;
  // Total: heads and last-sync lists must be strictly ascending; no allocation beyond the input.
  [[nodiscard]] static Result<SyncMessage> decode(std::span<const std::uint8_t> bytes);

  bool operator==(const SyncMessage&) const = default;
};

// Limits of generated messages.
struct SyncOptions {
  // An encoded message stays within this many bytes: changes beyond wait for the next round
  // (one change always goes, whatever its size, so that nothing stalls). Well below the
  // 64 MiB a link frame may carry.
  std::size_t max_message_bytes = std::size_t{4} << 20;
};

// One side's knowledge of one peer for one document. Only the shared heads survive a
// connection (encode/decode); the rest is the bookkeeping of the current conversation.
class SyncState {
 public:
  SyncState() = default;

  std::vector<std::uint8_t> encode() const;
  // The state of a previous connection; bytes that do not decode give a fresh state.
  static SyncState decode(std::span<const std::uint8_t> bytes);

  // Heads both sides are known to hold (with all their ancestors).
  const std::vector<ChangeHash>& shared_heads() const { return shared_heads_; }
  // The heads the peer last reported; absent until it has sent a message.
  const std::optional<std::vector<ChangeHash>>& their_heads() const { return their_heads_; }

  // This side does not speak only to report heads the peer is known to hold, nor to answer
  // a filter with nothing when it holds nothing: a catch-up from nothing then takes a round
  // less, but the peer does not learn from this side that it caught up. Not encoded: set
  // again on a decoded state.
  void set_quiet(bool on) { quiet_ = on; }

 private:
  friend struct detail::SyncEngine;

  std::vector<ChangeHash> shared_heads_;
  std::optional<std::vector<ChangeHash>> their_heads_;
  std::vector<ChangeHash> their_need_;
  std::optional<SyncHave> their_have_;
  bool their_answer_complete_ = false;
  bool owe_answer_ = false;  // the peer holds back changes until it hears from this side
  // What this side last said, to stay quiet when it has nothing new.
  std::optional<std::vector<ChangeHash>> sent_heads_;
  std::vector<ChangeHash> sent_need_;
  bool sent_answers_have_ = false;
  bool have_sent_ = false;
  std::set<ChangeHash> sent_changes_;
  std::vector<ChangeHash> sent_save_heads_;  // the heads of the save sent, if any
  bool peer_reads_saves_ = false;  // as its last have said
  bool quiet_ = false;
};

// The next message for the peer, or nothing when the peer is known to be level and has
// heard everything this side has to say (or nothing new is to be said while an answer is due).
[[nodiscard]] std::optional<SyncMessage> generate_sync_message(const Document& doc, SyncState& state,
                                                               const SyncOptions& options = {});

// The same message, encoded: a message over the size cap is encoded while it is cut down,
// and that encoding is returned rather than made again.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> generate_encoded_sync_message(
    const Document& doc, SyncState& state, const SyncOptions& options = {});

// Applies the message's changes atomically (changes whose dependencies are missing wait in
// the document's queue) and records what the peer said. True when the document's heads
// moved. Idempotent: the same message twice changes nothing more. On error neither the
// document nor the state changed.
[[nodiscard]] Result<bool> receive_sync_message(Document& doc, SyncState& state, const SyncMessage& message);

}  // namespace crdt
