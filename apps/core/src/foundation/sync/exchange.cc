/*
 * Runs one CRDT sync conversation per peer and document step, held in memory and backed by the
 * progress store. A conversation is loaded on first use, advanced by incoming and outgoing
 * messages, and saved when its encoding changes. Greeting a peer drops its in-memory conversations
 * first, so a new link has to start there. Separately, the heads that some peer was seen to share
 * are recorded per document step, and comparing them with the current heads tells whether local
 * changes still wait.
 */
#include "foundation/sync/exchange.h"

#include <utility>
#include <variant>

namespace foundation::sync {

Exchange::Exchange(std::shared_ptr<const crdt::Documents> documents, SyncProgress progress)
    : documents_(std::move(documents)), progress_(std::move(progress)) {}

// The step is part of the key, so a document that moves to another generation starts a separate
// conversation. Callers keep the returned reference across later insertions, which `std::map`
// allows; only erasing the entry invalidates it.
Exchange::Conversation& Exchange::conversation(const protocol::DeviceId& peer, const DocumentKey& document) {
  PeerKey key{peer, document};
  auto found = states_.find(key);
  if (found != states_.end()) return found->second;
  // An unreadable record costs a longer conversation, never the sync itself.
  Conversation fresh;
  if (auto loaded = progress_.kept(peer_setting(document.name, peer), document.step); loaded && *loaded) {
    fresh.state = ::crdt::SyncState::decode(**loaded);
    fresh.stored = std::move(**loaded);
  }
  return states_.emplace(std::move(key), std::move(fresh)).first->second;
}

void Exchange::save(const DocumentKey& document, const protocol::DeviceId& peer, Conversation& conversation) {
  std::vector<std::uint8_t> encoded = conversation.state.encode();
  // A loaded conversation starts with the bytes that were read, so a message that leaves the
  // encoding unchanged costs no write.
  if (conversation.stored == encoded) return;
  // On failure the store's content is unknown, so the next save writes again.
  conversation.stored.reset();
  if (progress_.keep(peer_setting(document.name, peer), document.step, encoded)) {
    conversation.stored = std::move(encoded);
  }
}

std::optional<link::SyncPayload> Exchange::say(const protocol::DeviceId& peer,
                                               crdt::DocumentHandle& document) {
  // The generation is read once, so the conversation key, the message and the payload all refer to
  // the same step.
  crdt::Generation generation = document.generation();
  const DocumentKey key{document.name(), generation.id()};
  Conversation& talk = conversation(peer, key);
  std::optional<std::vector<std::uint8_t>> message = document.generate_encoded_sync_message(key.step, talk.state);
  if (!message) return std::nullopt;
  save(key, peer, talk);
  return link::SyncPayload{document.name(), std::move(generation), std::move(*message)};
}

// Names that are not open and documents with nothing to say add no payload, so the result can be
// shorter than `names` and must not be matched to it by index.
std::vector<link::SyncPayload> Exchange::advance(const protocol::DeviceId& peer,
                                                 const std::vector<std::string>& names) {
  std::vector<link::SyncPayload> out;
  for (const std::string& name : names) {
    std::optional<crdt::DocumentHandle> document = documents_->get(name);
    if (!document) continue;
    if (auto payload = say(peer, *document)) out.push_back(std::move(*payload));
  }
  return out;
}

std::vector<link::SyncPayload> Exchange::greet(const protocol::DeviceId& peer) {
  forget(peer);
  std::vector<link::SyncPayload> out;
  for (crdt::DocumentHandle& document : documents_->all()) {
    if (auto payload = say(peer, document)) out.push_back(std::move(*payload));
  }
  return out;
}

// Only the in-memory states go; the persisted records stay, and `conversation` reads them again on
// next use.
void Exchange::forget(const protocol::DeviceId& peer) {
  // The peer leads the key, so its entries are one range.
  auto first = states_.lower_bound(PeerKey{peer, DocumentKey{}});
  auto last = first;
  while (last != states_.end() && last->first.peer == peer) ++last;
  states_.erase(first, last);
}

std::optional<link::SyncPayload> Exchange::receive(const protocol::DeviceId& peer,
                                                   const link::SyncPayload& payload) {
  std::optional<crdt::DocumentHandle> document = documents_->get(payload.document);
  if (!document) return std::nullopt;
  auto message = ::crdt::SyncMessage::decode(payload.message);
  if (!message) return std::nullopt;

  // The key follows the payload's generation rather than the document's current one, so a message
  // from another lineage cannot touch the current conversation.
  const DocumentKey key{payload.document, payload.generation.id()};
  Conversation& talk = conversation(peer, key);
  auto reception = document->receive_sync_message(payload.generation, talk.state, *message);
  if (reception && std::holds_alternative<crdt::Outdated>(*reception)) {
    // The peer speaks of a lineage this device left: answer in the current one.
    states_.erase(PeerKey{peer, key});
    // `talk` referred to the entry just erased, so this path must return without reaching the save
    // below; `say` looks up a conversation under the current step.
    return say(peer, *document);
  }
  // A message that failed to apply changed nothing; the reply still says where this side is.

  std::optional<link::SyncPayload> reply;
  if (auto answer = document->generate_encoded_sync_message(key.step, talk.state)) {
    reply = link::SyncPayload{payload.document, payload.generation, std::move(*answer)};
  }
  save(key, peer, talk);
  // This check needs the state that the message has just updated, because it reads the heads the
  // peer reported.
  if (holds_alike(*document, peer)) record_confirmation(*document);
  return reply;
}

void Exchange::record_confirmation(const crdt::DocumentHandle& document) {
  const DocumentKey key{document.name(), document.generation().id()};
  Heads heads = document.heads();
  const std::optional<Heads> known = confirmed(key);
  if (known && *known == heads) return;
  // The cache changes only after the store accepted the heads. After a failed write the old value
  // stays, so `holds_unconfirmed` keeps reporting the document and the next matching message tries
  // again.
  if (progress_.set_confirmed_heads(key, heads)) confirmations_[key] = std::move(heads);
}

std::optional<Heads> Exchange::confirmed(const DocumentKey& document) {
  auto found = confirmations_.find(document);
  if (found != confirmations_.end()) return found->second;
  auto stored = progress_.confirmed_heads(document);
  std::optional<Heads> heads = stored ? std::move(*stored) : std::nullopt;
  // A missing or unreadable record is cached as none too, so the store is asked once per key; a
  // later confirmation replaces the entry.
  confirmations_.emplace(document, heads);
  return heads;
}

bool Exchange::holds_alike(const crdt::DocumentHandle& document, const protocol::DeviceId& peer) const {
  const DocumentKey key{document.name(), document.generation().id()};
  if (!document.is_settled()) return false;
  // A plain lookup is used instead of `conversation`, so asking neither loads nor creates a state.
  // A peer without a conversation in memory, or one that has not reported heads yet, is not alike.
  auto found = states_.find(PeerKey{peer, key});
  if (found == states_.end()) return false;
  const auto& theirs = found->second.state.their_heads();
  if (!theirs) return false;
  // The heads must be equal: a peer that is ahead of this device fails the test just like one that
  // is behind.
  return document.heads() == *theirs;
}

// One document that differs or is not settled makes the answer false; with no documents it is
// true.
bool Exchange::is_level_with(const protocol::DeviceId& peer) const {
  for (const crdt::DocumentHandle& document : documents_->all()) {
    if (!holds_alike(document, peer)) return false;
  }
  return true;
}

// One peer's confirmation is enough here, and that peer need not be linked now. If heads {a} were
// confirmed and a local change moves them to {b}, the answer is true until some peer reports {b}.
// A document with empty heads is skipped only while its generation counter is 0.
bool Exchange::holds_unconfirmed() {
  for (const crdt::DocumentHandle& document : documents_->all()) {
    const crdt::Generation generation = document.generation();
    const Heads heads = document.heads();
    // A document never changed has nothing anyone must confirm.
    if (generation.counter == 0 && heads.empty()) continue;
    const std::optional<Heads> known = confirmed(DocumentKey{document.name(), generation.id()});
    if (!known || *known != heads) return true;
  }
  return false;
}

}  // namespace foundation::sync
