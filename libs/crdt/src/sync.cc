// Sync over a document's change log.
#include "crdt/sync.h"

#include "sync_engine.h"

namespace crdt {

namespace {

// Lets the sync engine work on a Document through the ChangeStore interface, with free functions
// as the way in. Generating reads the document and updates only the sync state; receiving applies
// a save or changes first, then updates the state. The store borrows the document and must not
// outlive it.
class DocumentStore final : public detail::ChangeStore {
 public:
  explicit DocumentStore(const Document& doc) : doc_(doc) {}
  explicit DocumentStore(Document& doc) : doc_(doc), mutable_(&doc) {}

  std::vector<ChangeHash> heads() const override { return doc_.heads(); }
  bool has_change(const ChangeHash& h) const override { return doc_.has_change(h); }
  std::vector<ChangeHash> deps(const ChangeHash& h) const override {
    auto meta = doc_.change(h);
    return meta ? std::move(meta->deps) : std::vector<ChangeHash>{};
  }
  std::optional<std::vector<std::uint8_t>> change_bytes(const ChangeHash& h) const override {
    return doc_.change_bytes(h);
  }
  std::vector<ChangeHash> changes_since(std::span<const ChangeHash> have) const override {
    return doc_.changes_since(have);
  }
  std::vector<ChangeHash> queued() const override { return doc_.queued(); }
  std::vector<ChangeHash> missing_deps() const override { return doc_.missing_deps(); }
  Result<void> apply_changes(std::span<const std::vector<std::uint8_t>> changes) override {
    RESULT_TRY_VOID(mutable_->apply_changes(changes));
    return {};
  }
  std::optional<std::vector<std::uint8_t>> whole_save() const override { return doc_.save_for_peer(); }
  Result<void> apply_save(std::span<const std::uint8_t> save) override {
    RESULT_TRY_VOID(mutable_->merge_save(save));
    return {};
  }

 private:
  const Document& doc_;
  // Null when built from a const document; the apply methods dereference it unchecked, so they
  // need the non-const constructor.
  Document* mutable_ = nullptr;
};

}  // namespace

// The state records returned changes as sent: if the message is dropped, they go out again under
// that state only when the peer requests their hashes.
std::optional<SyncMessage> generate_sync_message(const Document& doc, SyncState& state,
                                                 const SyncOptions& options) {
  return detail::SyncEngine::generate(DocumentStore(doc), state, options);
}

std::optional<std::vector<std::uint8_t>> generate_encoded_sync_message(const Document& doc, SyncState& state,
                                                                       const SyncOptions& options) {
  std::vector<std::uint8_t> bytes;
  // Takes the bytes the engine may already have encoded while cutting to the cap.
  if (!detail::SyncEngine::generate(DocumentStore(doc), state, options, &bytes)) return std::nullopt;
  return bytes;
}

// False means the heads did not move; the state is still updated, so a reply may be due.
Result<bool> receive_sync_message(Document& doc, SyncState& state, const SyncMessage& message) {
  DocumentStore store(doc);
  return detail::SyncEngine::receive(store, state, message);
}

}  // namespace crdt
