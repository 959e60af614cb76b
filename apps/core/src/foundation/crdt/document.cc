/*
 * Loads a document from its sealed rows, writes new changes back, and replaces the content when a
 * generation begins. Persisting appends one chunk, and enough chunks call for a snapshot. Clearing
 * and rebuilding each prepare a new document with fresh random bytes and hand it to start_over,
 * while restart changes the store first and the members after. A newer generation being received
 * lives under a second name, with its own rows and setting, until follow_if_whole switches to it.
 */
#include "foundation/crdt/document.h"

#include <span>

#include "foundation/crdt/rebuild.h"
#include "foundation/crypto/random.h"

namespace foundation::crdt {

namespace {

std::span<const std::uint8_t> view(const crypto::SecretBytes& bytes) { return bytes.span(); }

// Counts everything the document holds as saved, so the next persist writes only new changes.
// Nothing is encoded: after a load the chunks just read would make the chunk thrown away.
void mark_saved(::crdt::Document& doc) { doc.confirm_saved(::crdt::PendingSave{{}, doc.change_count()}); }

}  // namespace

DocumentResult<::crdt::Document> read(const storage::SealedStore& store, std::string_view name,
                                      const ::crdt::ActorId& actor) {
  RESULT_TRY(const storage::StoredDocument stored, store.load_document(name));
  ::crdt::Document doc(actor);
  if (stored.snapshot) {
    RESULT_TRY(doc, ::crdt::Document::load(view(*stored.snapshot)));
  }
  // Chunks hold only what was added after earlier saves, so they are applied in stored order on
  // top of the snapshot.
  for (const auto& chunk : stored.chunks) {
    RESULT_TRY(const std::size_t applied, doc.load_incremental(view(chunk)));
    (void)applied;
  }
  // Loading a snapshot replaces doc together with the actor it was built with, so the actor is set
  // again before anyone edits.
  RESULT_TRY_VOID(doc.set_actor(actor));
  mark_saved(doc);
  return doc;
}

namespace {

// Stores the changes not yet saved as one chunk and counts them as saved; the document's
// chunks after it, none when there was nothing new.
DocumentResult<std::optional<storage::ChunkTail>> store_chunk(const storage::SealedStore& store,
                                                              std::string_view name, ::crdt::Document& live) {
  const ::crdt::PendingSave pending = live.save_incremental();
  // With no new changes no row is written, and the empty tail also keeps the caller from making a
  // snapshot.
  if (pending.bytes.empty()) return std::optional<storage::ChunkTail>{};
  RESULT_TRY(const storage::ChunkTail tail, store.append_document_chunk_at_tail(name, pending.bytes));
  live.confirm_saved(pending);
  return std::optional<storage::ChunkTail>(tail);
}

// A tail count of 63 leaves the chunks alone; 64 or more calls for a snapshot. Testing with >=
// rather than == lets a later chunk ask again after a snapshot failed or was skipped.
bool calls_for_snapshot(const std::optional<storage::ChunkTail>& tail) {
  return tail && tail->last && tail->count >= kChunksPerSnapshot;
}

}  // namespace

DocumentResult<void> persist(const storage::SealedStore& store, std::string_view name,
                             ::crdt::Document& live) {
  RESULT_TRY(const std::optional<storage::ChunkTail> tail, store_chunk(store, name, live));
  if (calls_for_snapshot(tail)) RESULT_TRY_VOID(store.replace_document_snapshot(name, live.save(), *tail->last));
  return {};
}

DocumentResult<void> Document::persist() {
  RESULT_TRY(const std::optional<storage::ChunkTail> tail, store_chunk(*store_, name_, live_));
  // The document is encoded here, before the writer starts, so later edits cannot slip into a
  // snapshot that is tied to this tail. While another snapshot is running none is started.
  if (calls_for_snapshot(tail) && !snapshots_.running()) snapshots_.start(store_, name_, live_.save(), *tail->last);
  return {};
}

DocumentResult<std::optional<Generation>> setting(const storage::SealedStore& store, std::string_view key) {
  RESULT_TRY(const std::optional<crypto::SecretBytes> stored, store.get_setting(key));
  if (!stored) return std::optional<Generation>{};
  auto decoded = Generation::decode(view(*stored));
  if (!decoded) return std::optional<Generation>{};
  return std::optional<Generation>(std::move(decoded).value());
}

DocumentResult<Document> Document::load(std::string name, Store store, ::crdt::ActorId actor) {
  RESULT_TRY(::crdt::Document live, read(*store, name, actor));
  RESULT_TRY(const std::optional<Generation> current, setting(*store, generation_setting(name)));
  // Without a usable generation setting the document starts at the initial generation.
  Document document(name, store, std::move(live), current.value_or(Generation::initial()));

  RESULT_TRY(std::optional<Generation> incoming, setting(*store, incoming_setting(name)));
  // A stored reception counts only while it is newer than the current generation; otherwise its
  // rows are not even read.
  if (incoming && *incoming > document.generation_) {
    RESULT_TRY(::crdt::Document received, read(*store, incoming_name(name), actor));
    document.incoming_ = Incoming{std::move(received), std::move(*incoming)};
  }
  // The process may have ended between storing the last received change and switching, so a
  // reception that is already whole is followed at load.
  RESULT_TRY(const auto switched, follow_if_whole(document));
  (void)switched;
  return document;
}

std::optional<Incoming> Document::take_incoming() {
  std::optional<Incoming> out = std::move(incoming_);
  // A moved-from optional still holds a value; without the reset incoming_ would look like a
  // reception in progress.
  incoming_.reset();
  return out;
}

DocumentResult<void> Document::restart(::crdt::Document document, Generation generation) {
  // A snapshot of the old content must not land over the new one.
  (void)snapshots_.wait();
  const std::vector<std::uint8_t> snapshot = document.save();
  const std::vector<std::uint8_t> encoded = generation.encode();
  // The snapshot, the generation and the retired incoming names go to the store in one call. If it
  // fails, live_, generation_ and incoming_ keep their old values.
  RESULT_TRY_VOID(
      store_->restart_document(name_, snapshot, generation_setting(name_), encoded,
                               storage::RetiredDocument{incoming_name(name_), incoming_setting(name_)}));
  // The snapshot already holds these changes; uncounted, they would be appended again as a chunk
  // by the next persist.
  mark_saved(document);
  live_ = std::move(document);
  generation_ = std::move(generation);
  incoming_.reset();
  store_->compact();
  return {};
}

DocumentResult<void> Document::begin_reception(const Generation& generation) {
  // The earlier reception is dropped before the store call, so a failure leaves no incoming
  // document instead of one that may not match its rows.
  incoming_.reset();
  ::crdt::Document fresh(live_.actor());
  const std::vector<std::uint8_t> snapshot = fresh.save();
  RESULT_TRY_VOID(
      store_->restart_document(incoming_name(name_), snapshot, incoming_setting(name_), generation.encode()));
  mark_saved(fresh);
  incoming_ = Incoming{std::move(fresh), generation};
  return {};
}

DocumentResult<void> Document::clear() {
  ::crdt::Document empty(live_.actor());
  GenerationRandom random{};
  RESULT_TRY_VOID(crypto::fill_random(random));
  return start_over(*this, std::move(empty), random, true);
}

// Copies the current root entries without their history, in two passes that preserve who wrote
// what. If this device wrote key a and a peer wrote b, b is copied first under the random actor,
// then a under this device's own. A key without a known writer goes with the others.
DocumentResult<void> Document::rebuild() {
  GenerationRandom random{};
  RESULT_TRY_VOID(crypto::fill_random(random));
  const ::crdt::ActorId own = live_.actor();

  std::vector<std::string> mine;
  std::vector<std::string> others;
  RESULT_TRY(const std::vector<std::string> keys, live_.keys(::crdt::kRoot));
  for (const std::string& key : keys) {
    RESULT_TRY(const std::optional<WriterId> by, writer(live_, key));
    (by && by->actor == own ? mine : others).push_back(key);
  }

  // Other devices' entries are re-authored by a throwaway actor, never under their identity.
  ::crdt::Document next(::crdt::ActorId(random.begin(), random.end()));
  RESULT_TRY_VOID(copy_root_keys(live_, next, others));
  RESULT_TRY_VOID(next.set_actor(own));
  RESULT_TRY_VOID(copy_root_keys(live_, next, mine));
  return start_over(*this, std::move(next), random, false);
}

}  // namespace foundation::crdt
