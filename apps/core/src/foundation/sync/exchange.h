// Where device sync meets the CRDT documents: per peer and document it keeps the library's
// sync state, turns documents into sync payloads for a peer, applies a peer's payloads and
// answers them, and tells whether a peer holds everything alike and whether local changes
// still wait for some peer to confirm them. Only the engine task uses it, one call at a time.
#pragma once

#include <map>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crdt/sync.h"
#include "foundation/crdt/document_handle.h"
#include "foundation/sync/link/wire.h"
#include "foundation/sync/progress.h"
#include "protocol/ids.h"

namespace foundation::sync {

class Exchange {
 public:
  Exchange(std::shared_ptr<const crdt::Documents> documents, SyncProgress progress);

  // The next payload for the peer in the document's current generation, or none when
  // there is nothing to say.
  std::optional<link::SyncPayload> say(const protocol::DeviceId& peer, crdt::DocumentHandle& document);
  // `say` for each open document among the names, in their order.
  std::vector<link::SyncPayload> advance(const protocol::DeviceId& peer, const std::vector<std::string>& names);
  // A new link: the peer's conversations restart from what was persisted.
  std::vector<link::SyncPayload> greet(const protocol::DeviceId& peer);
  void forget(const protocol::DeviceId& peer);
  // Applies the payload and gives the reply, if any. A payload for a document that is not
  // open, or whose message does not decode, is dropped without a reply.
  std::optional<link::SyncPayload> receive(const protocol::DeviceId& peer, const link::SyncPayload& payload);

  // The heads some peer was last seen to hold for that document step, or none.
  std::optional<Heads> confirmed(const DocumentKey& document);
  // Whether the peer, in this link, reported exactly this document's current heads.
  bool holds_alike(const crdt::DocumentHandle& document, const protocol::DeviceId& peer) const;
  bool is_level_with(const protocol::DeviceId& peer) const;
  bool holds_unconfirmed();

 private:
  struct PeerKey {
    protocol::DeviceId peer;
    DocumentKey document;
    friend auto operator<=>(const PeerKey&, const PeerKey&) = default;
    friend bool operator==(const PeerKey&, const PeerKey&) = default;
  };

  struct Conversation {
    ::crdt::SyncState state;
    // The persisted form the store is known to hold, or none when unknown.
    std::optional<std::vector<std::uint8_t>> stored;
  };

  Conversation& conversation(const protocol::DeviceId& peer, const DocumentKey& document);
  // Writes the state only when its persisted form changed: most messages move no shared
  // heads, and a write per message cost a sealed commit each.
  void save(const DocumentKey& document, const protocol::DeviceId& peer, Conversation& conversation);
  void record_confirmation(const crdt::DocumentHandle& document);

  std::shared_ptr<const crdt::Documents> documents_;
  SyncProgress progress_;
  std::map<PeerKey, Conversation> states_;
  std::map<DocumentKey, std::optional<Heads>> confirmations_;
};

}  // namespace foundation::sync
