// A CRDT document: an operation log of changes hash-linked by their dependencies, with a
// materialised state for fast reads. Writes land in the one open transaction; commit makes
// one change of the current actor. Not thread-safe: callers serialise access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/types.h"
#include "result/result.h"

namespace crdt {

template <class T>
using Result = result::Result<T, Error>;

// What a change carries besides its operations.
struct ChangeMeta {
  ChangeHash hash{};
  ActorId actor;
  std::uint64_t seq = 0;
  std::uint64_t start_op = 0;
  std::uint64_t op_count = 0;
  std::int64_t time = 0;
  std::optional<std::string> message;
  std::vector<ChangeHash> deps;  // ascending
};

struct CommitOptions {
  std::optional<std::string> message;
  std::int64_t time = 0;  // milliseconds since the Unix epoch
};

// An incremental save not yet written; confirm it once the write succeeded.
struct PendingSave {
  std::vector<std::uint8_t> bytes;  // empty when there is nothing new
  std::size_t upto = 0;
};

class Document {
 public:
  // A new empty document with a random 16-byte actor, or the given one.
  Document();
  explicit Document(ActorId actor);
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  // A document from a full save (or incremental chunks); everything loaded counts as saved.
  [[nodiscard]] static Result<Document> load(std::span<const std::uint8_t> bytes);
  // Applies the changes of a chunk or a save: atomic and idempotent. Changes whose
  // dependencies are missing wait in a queue. Returns how many changes were applied.
  [[nodiscard]] Result<std::size_t> load_incremental(std::span<const std::uint8_t> bytes);

  // The whole history, compact.
  std::vector<std::uint8_t> save() const;
  // The same save for a peer that waits for it: what it writes anew is deflated faster, at a
  // few per cent more bytes.
  std::vector<std::uint8_t> save_for_peer() const;
  // The changes applied since the last confirmed save, as one chunk.
  PendingSave save_incremental() const;
  void confirm_saved(const PendingSave& save);

  // Actors: the current one writes the next change. Refused while a transaction holds ops.
  const ActorId& actor() const;
  [[nodiscard]] Result<void> set_actor(ActorId actor);
  // The bytes of an actor index found in an OpId or ObjId.
  const ActorId& actor_bytes(std::uint32_t index) const;

  // Reads (they see the open transaction's writes).
  std::optional<ObjType> object_type(ObjId obj) const;
  [[nodiscard]] Result<std::optional<Item>> get(ObjId map, std::string_view key) const;
  [[nodiscard]] Result<std::vector<std::string>> keys(ObjId map) const;
  // Calls `f` for each visible key in ascending byte order; stops when it returns false.
  [[nodiscard]] Result<void> for_each(ObjId map,
                                      const std::function<bool(std::string_view, const Item&)>& f) const;
  // Visible elements of a list, or code points of a text.
  [[nodiscard]] Result<std::size_t> length(ObjId obj) const;
  [[nodiscard]] Result<std::optional<Item>> get(ObjId list, std::size_t index) const;
  [[nodiscard]] Result<std::string> text(ObjId text) const;

  // Map writes (maps and tables).
  [[nodiscard]] Result<void> put(ObjId map, std::string_view key, ScalarValue value);
  [[nodiscard]] Result<ObjId> put_object(ObjId map, std::string_view key, ObjType type);
  [[nodiscard]] Result<void> delete_key(ObjId map, std::string_view key);
  // Adds to the counter under the key; anything else there is an error.
  [[nodiscard]] Result<void> increment(ObjId map, std::string_view key, std::int64_t by);

  // List writes.
  [[nodiscard]] Result<void> insert(ObjId list, std::size_t index, ScalarValue value);
  [[nodiscard]] Result<ObjId> insert_object(ObjId list, std::size_t index, ObjType type);
  [[nodiscard]] Result<void> remove(ObjId list, std::size_t index, std::size_t count = 1);

  // Text writes; positions and counts in code points, `insert` in UTF-8.
  [[nodiscard]] Result<void> splice_text(ObjId text, std::size_t pos, std::size_t del,
                                         std::string_view insert);
  // Rewrites the text to `new_text` by splicing only the grapheme clusters that differ.
  [[nodiscard]] Result<void> update_text(ObjId text, std::string_view new_text);

  // Transactions.
  std::size_t pending_ops() const;
  // Makes one change of the pending ops; none (and no change) when there are none.
  std::optional<ChangeHash> commit(const CommitOptions& options = {});
  // Restores the state as it was when the transaction began.
  void rollback();

  // History.
  std::vector<ChangeHash> heads() const;  // ascending
  bool has_change(const ChangeHash& hash) const;
  // Every applied change in the order applied (a causal order).
  std::vector<ChangeMeta> changes() const;
  std::optional<ChangeMeta> change(const ChangeHash& hash) const;
  std::size_t change_count() const;
  // Hashes of changes waiting for missing dependencies.
  std::vector<ChangeHash> queued() const;
  // Dependencies the queued changes wait for that are neither applied nor queued, ascending.
  std::vector<ChangeHash> missing_deps() const;

  // Canonical bytes of one applied change, as hashed and exchanged.
  std::optional<std::vector<std::uint8_t>> change_bytes(const ChangeHash& hash) const;
  // The applied changes not reachable from `have` (all of them for an empty list), in a
  // causal order; hashes of `have` that are unknown are ignored.
  std::vector<ChangeHash> changes_since(std::span<const ChangeHash> have) const;
  // Applies canonical change encodings, as load_incremental does.
  [[nodiscard]] Result<std::size_t> apply_changes(std::span<const std::vector<std::uint8_t>> changes);
  // Takes in a whole save received from a peer. A document that holds nothing becomes the
  // save's document, its state loaded rather than replayed, keeping its own actor; any other
  // applies the save's changes as load_incremental does. Either way what the save brings
  // counts as not saved yet. A save whose history does not read is refused.
  [[nodiscard]] Result<std::size_t> merge_save(std::span<const std::uint8_t> bytes);

  // A copy of the whole document, history included.
  Document fork() const;
  // Applies the changes of `other` that this document lacks.
  [[nodiscard]] Result<std::size_t> merge(const Document& other);

  struct Impl;

 private:
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace crdt
