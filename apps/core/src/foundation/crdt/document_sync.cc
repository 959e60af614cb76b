// A document's side of the sync protocol, and its handle's: messages of the current generation go to the live
// document, those of a newer one fill the incoming document until it is whole.
#include "crdt/sync.h"
#include "foundation/crdt/document.h"
#include "foundation/crdt/document_handle.h"

namespace foundation::crdt {

// Sorts a message by its sender's generation. Numbering generations by age, with 3 live and 5
// being received, a message of 3 goes to the live document, 2 and 4 are outdated, 5 continues the
// reception, and 6 drops it and starts a new one.
DocumentResult<Reception> Document::receive_sync_message(const Generation& sender, ::crdt::SyncState& state,
                                                         const ::crdt::SyncMessage& message) {
  if (sender == generation_) {
    const std::vector<::crdt::ChangeHash> before = live_.heads();
    RESULT_TRY(const bool moved, ::crdt::receive_sync_message(live_, state, message));
    (void)moved;
    // A message can be accepted without adding changes, so the heads decide whether there is
    // something to store and, in the handle, to announce.
    const bool changed = live_.heads() != before;
    if (changed) RESULT_TRY_VOID(persist());
    return Reception(Applied{changed});
  }
  if (sender < generation_) return Reception(Outdated{});

  if (incoming_ && incoming_->generation > sender) return Reception(Outdated{});
  // On success begin_reception has filled incoming_, which the lines below dereference without
  // another test.
  if (!incoming_ || incoming_->generation != sender) RESULT_TRY_VOID(begin_reception(sender));

  auto applied = ::crdt::receive_sync_message(incoming_->document, state, message);
  if (!applied) return result::unexpected(DocumentError(std::move(applied).error()));
  // The qualified name picks the free function, since the member persist would write the live
  // document. This one stores under the incoming name and writes a due snapshot before it returns.
  RESULT_TRY_VOID(crdt::persist(*store_, incoming_name(name_), incoming_->document));

  // The received changes are stored before this check, so a load after an interruption can resume
  // the reception or complete the switch.
  RESULT_TRY(std::optional<std::vector<::crdt::ChangeHash>> switched, follow_if_whole(*this));
  if (switched) return Reception(Switched{std::move(*switched)});
  return Reception(Receiving{});
}

// Returns a borrowed pointer into this object, valid only until the live or incoming document is
// replaced.
const ::crdt::Document* Document::speaking(const GenerationId& generation) const {
  if (generation == generation_.id()) return &live_;
  if (incoming_ && generation == incoming_->generation.id()) return &incoming_->document;
  return nullptr;
}

std::optional<::crdt::SyncMessage> Document::generate_sync_message(const GenerationId& generation,
                                                                   ::crdt::SyncState& state) {
  const ::crdt::Document* document = speaking(generation);
  // A generation that neither document speaks for yields no message and leaves the sync state
  // untouched.
  if (document == nullptr) return std::nullopt;
  return ::crdt::generate_sync_message(*document, state);
}

std::optional<std::vector<std::uint8_t>> Document::generate_encoded_sync_message(const GenerationId& generation,
                                                                                ::crdt::SyncState& state) {
  const ::crdt::Document* document = speaking(generation);
  if (document == nullptr) return std::nullopt;
  return ::crdt::generate_encoded_sync_message(*document, state);
}

DocumentResult<Reception> DocumentHandle::receive_sync_message(const Generation& sender,
                                                               ::crdt::SyncState& state,
                                                               const ::crdt::SyncMessage& message) {
  // The lock lives only inside the lambda, so it is released before notify runs.
  DocumentResult<Reception> reception = [&] {
    std::lock_guard lock(shared_->mutex);
    return shared_->document.receive_sync_message(sender, state, message);
  }();
  if (reception) {
    const auto* applied = std::get_if<Applied>(&*reception);
    // Receiving is not announced, because readers still see the unchanged live document; they hear
    // of it once the switch is made.
    if (std::holds_alternative<Switched>(*reception) || (applied != nullptr && applied->changed)) {
      notify(ChangeOrigin::Remote);
    }
  }
  return reception;
}

std::optional<::crdt::SyncMessage> DocumentHandle::generate_sync_message(const GenerationId& generation,
                                                                         ::crdt::SyncState& state) {
  // The lock also covers the pointer that speaking returns: without it another thread could switch
  // generations while the message is being built.
  std::lock_guard lock(shared_->mutex);
  return shared_->document.generate_sync_message(generation, state);
}

std::optional<std::vector<std::uint8_t>> DocumentHandle::generate_encoded_sync_message(
    const GenerationId& generation, ::crdt::SyncState& state) {
  std::lock_guard lock(shared_->mutex);
  return shared_->document.generate_encoded_sync_message(generation, state);
}

}  // namespace foundation::crdt
