// Document: one named CRDT document of the vault with what keeps it durable and
// synchronisable: its sealed rows, its generation and, while a newer generation is being
// received from a peer, that second document. Holds no lock: its handle serialises access.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crdt/document.h"
#include "foundation/crdt/document_error.h"
#include "foundation/crdt/generation.h"
#include "foundation/crdt/snapshot_writer.h"
#include "foundation/storage/sealed_store.h"
#include "result/result.h"

namespace crdt {
class SyncState;
struct SyncMessage;
}  // namespace crdt

namespace foundation::crdt {

template <class T>
using DocumentResult = result::Result<T, DocumentError>;

using Store = std::shared_ptr<const storage::SealedStore>;

// A snapshot is rewritten once a document holds this many chunks.
inline constexpr std::uint64_t kChunksPerSnapshot = 64;
// Copies into a new document commit after this many root keys.
inline constexpr std::size_t kCopyBatch = 500;

inline std::string generation_setting(std::string_view name) {
  return "crdt.generation." + std::string(name);
}
inline std::string incoming_setting(std::string_view name) { return "crdt.incoming." + std::string(name); }
inline std::string incoming_name(std::string_view name) { return std::string(name) + ".incoming"; }

// The document as stored, with the given actor; everything loaded counts as saved.
[[nodiscard]] DocumentResult<::crdt::Document> read(const storage::SealedStore& store, std::string_view name,
                                                    const ::crdt::ActorId& actor);
// Stores the changes not yet saved as one chunk, folding the chunks into a snapshot at the
// 64th. Changes count as saved only once their chunk is stored, so a failed write is
// retried by the next persist.
[[nodiscard]] DocumentResult<void> persist(const storage::SealedStore& store, std::string_view name,
                                           ::crdt::Document& live);
// A generation stored in a sealed setting; none when absent or undecodable.
[[nodiscard]] DocumentResult<std::optional<Generation>> setting(const storage::SealedStore& store,
                                                                std::string_view key);

// A newer generation still being received.
struct Incoming {
  ::crdt::Document document;
  Generation generation;
};

// What applying a peer's message did.
struct Outdated {
  bool operator==(const Outdated&) const = default;
};
struct Applied {
  bool changed = false;
  bool operator==(const Applied&) const = default;
};
struct Receiving {
  bool operator==(const Receiving&) const = default;
};
struct Switched {
  std::vector<::crdt::ChangeHash> heads;  // of the received document, before carried-over entries
  bool operator==(const Switched&) const = default;
};
using Reception = std::variant<Outdated, Applied, Receiving, Switched>;

class Document {
 public:
  [[nodiscard]] static DocumentResult<Document> load(std::string name, Store store, ::crdt::ActorId actor);

  const std::string& name() const { return name_; }
  const Store& store() const { return store_; }
  ::crdt::Document& live() { return live_; }
  const ::crdt::Document& live() const { return live_; }
  const Generation& generation() const { return generation_; }
  const std::optional<Incoming>& incoming() const { return incoming_; }
  std::optional<Incoming> take_incoming();

  std::vector<::crdt::ChangeHash> heads() const { return live_.heads(); }
  // Stores the changes not yet saved as one chunk like `crdt::persist`, but a snapshot that
  // it calls for is written on a thread of its own: the chunks it folds stay until it is
  // stored, and chunks stored meanwhile stay after it. Only one runs at a time; a failed one
  // is tried again by the next persist.
  [[nodiscard]] DocumentResult<void> persist();
  // Waits for the snapshot being written, if any; the outcome of the last one.
  [[nodiscard]] DocumentResult<void> finish_snapshot() { return snapshots_.wait(); }

  // Empty, in a new generation marked cleared.
  [[nodiscard]] DocumentResult<void> clear();
  // The live content without history, in a new generation.
  [[nodiscard]] DocumentResult<void> rebuild();

  [[nodiscard]] DocumentResult<Reception> receive_sync_message(const Generation& sender,
                                                               ::crdt::SyncState& state,
                                                               const ::crdt::SyncMessage& message);
  std::optional<::crdt::SyncMessage> generate_sync_message(const GenerationId& generation,
                                                           ::crdt::SyncState& state);
  // The same message, encoded once.
  std::optional<std::vector<std::uint8_t>> generate_encoded_sync_message(const GenerationId& generation,
                                                                         ::crdt::SyncState& state);

  // Installs a new live document and generation; memory changes only once the store did.
  [[nodiscard]] DocumentResult<void> restart(::crdt::Document document, Generation generation);

 private:
  Document(std::string name, Store store, ::crdt::Document live, Generation generation)
      : name_(std::move(name)),
        store_(std::move(store)),
        live_(std::move(live)),
        generation_(std::move(generation)) {}

  // A fresh reception of `generation`, stored before it is kept.
  [[nodiscard]] DocumentResult<void> begin_reception(const Generation& generation);
  // The document that speaks for `generation`: the live one or the one being received.
  const ::crdt::Document* speaking(const GenerationId& generation) const;

  std::string name_;
  Store store_;
  ::crdt::Document live_;
  Generation generation_;
  std::optional<Incoming> incoming_;
  // Last, so that a write still running ends before the rest goes.
  SnapshotWriter snapshots_;
};

// Begins the next generation with `next` as content: the old one becomes its newest step.
[[nodiscard]] DocumentResult<void> start_over(Document& document, ::crdt::Document next,
                                              const GenerationRandom& random, bool cleared);
// Switches to the incoming generation once it is whole, carrying over this device's entries
// that it lacks; the received heads when it switched, none when there is nothing to switch to.
[[nodiscard]] DocumentResult<std::optional<std::vector<::crdt::ChangeHash>>> follow_if_whole(
    Document& document);

// A range of operation counters, both ends included.
struct OpRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool operator==(const OpRange&) const = default;
};
// This actor's changes in `left` that the step's clock does not cover (all without a step).
std::vector<OpRange> left_behind(const ::crdt::Document& left, const ::crdt::ActorId& actor,
                                 const Step* step);

// Copies the given root keys into `target`'s root map, committing every kCopyBatch keys.
[[nodiscard]] DocumentResult<void> copy_root_keys(const ::crdt::Document& source, ::crdt::Document& target,
                                                  const std::vector<std::string>& keys);

}  // namespace foundation::crdt
