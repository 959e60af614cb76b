// DocumentHandle: the shared, lock-guarded access to one Document. Every edit is one
// transaction that is committed, persisted and announced, or rolled back; every change is
// announced on one broadcast shared by all documents. Documents: the set a session opens.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/crdt/document.h"
#include "runtime/broadcast.h"

namespace foundation::crdt {

enum class ChangeOrigin : std::uint8_t {
  Local = 0,   // an edit on this device
  Remote = 1,  // a peer's message changed the document or switched its generation
  Reset = 2,   // the document was cleared or rebuilt on this device
};

struct DocumentChange {
  std::string name;
  ChangeOrigin origin = ChangeOrigin::Local;
  bool operator==(const DocumentChange&) const = default;
};

inline constexpr std::size_t kChangeCapacity = 256;

using ChangeSender = runtime::broadcast::Sender<DocumentChange>;
using ChangeReceiver = runtime::broadcast::Receiver<DocumentChange>;

class DocumentHandle {
 public:
  DocumentHandle(std::string name, Document document, ChangeSender changes);

  const std::string& name() const { return name_; }

  // Runs `edit` on the live document as one transaction. An error rolls it back; a change
  // that moves the heads is persisted, then announced once the lock is released. A failed
  // persist is returned as the edit's error type and keeps the change for the next one.
  template <class F>
  auto change(F&& edit) -> std::invoke_result_t<F&, ::crdt::Document&> {
    return change(std::forward<F>(edit), [](const ::crdt::Document&) noexcept {});
  }
  // The same; `committed(document)` runs under the lock once a change that moved the heads
  // is persisted, so that it reads the document exactly as this edit left it. It cannot
  // throw: the change is stored by then, and must be answered and announced as such.
  template <class F, class Committed>
  auto change(F&& edit, Committed&& committed) -> std::invoke_result_t<F&, ::crdt::Document&> {
    static_assert(std::is_nothrow_invocable_v<Committed&, const ::crdt::Document&>,
                  "a stored change's hook must not throw");
    using Out = std::invoke_result_t<F&, ::crdt::Document&>;
    using Error = typename Out::error_type;
    std::optional<Out> out;
    {
      std::lock_guard lock(shared_->mutex);
      Document& document = shared_->document;
      const std::vector<::crdt::ChangeHash> before = document.heads();
      out.emplace(edit(document.live()));
      if (!out->has_value()) {
        document.live().rollback();
        return std::move(*out);
      }
      auto persisted = commit_and_persist(document, before);
      if (!persisted) return result::unexpected(Error(std::move(persisted).error()));
      if (!*persisted) return std::move(*out);
      committed(std::as_const(document).live());
    }
    notify(ChangeOrigin::Local);
    return std::move(*out);
  }

  // Runs `look` on the live document under the lock, for one read.
  template <class F>
  auto read(F&& look) const -> std::invoke_result_t<F&, const ::crdt::Document&> {
    std::lock_guard lock(shared_->mutex);
    return look(std::as_const(shared_->document).live());
  }

  Generation generation() const;
  bool is_settled() const;
  std::vector<::crdt::ChangeHash> heads() const;

  [[nodiscard]] DocumentResult<Reception> receive_sync_message(const Generation& sender,
                                                               ::crdt::SyncState& state,
                                                               const ::crdt::SyncMessage& message);
  std::optional<::crdt::SyncMessage> generate_sync_message(const GenerationId& generation,
                                                           ::crdt::SyncState& state);
  // The same message, encoded once.
  std::optional<std::vector<std::uint8_t>> generate_encoded_sync_message(const GenerationId& generation,
                                                                         ::crdt::SyncState& state);

  [[nodiscard]] DocumentResult<void> clear();
  [[nodiscard]] DocumentResult<void> rebuild();

  // Announces a change of this document; takes no document lock.
  void notify(ChangeOrigin origin) const;

 private:
  struct Shared {
    explicit Shared(Document doc) : document(std::move(doc)) {}
    mutable std::mutex mutex;
    Document document;
  };

  // Commits the open transaction and persists it when the heads moved; true when they did.
  static DocumentResult<bool> commit_and_persist(Document& document,
                                                 const std::vector<::crdt::ChangeHash>& before);

  std::string name_;
  std::shared_ptr<Shared> shared_;
  ChangeSender changes_;
};

class Documents {
 public:
  // Loads every named document in order; the first failure opens none.
  [[nodiscard]] static DocumentResult<Documents> open(const std::vector<std::string>& names, Store store,
                                                      const ::crdt::ActorId& actor);

  std::optional<DocumentHandle> get(std::string_view name) const;
  // A name that is not open is a programming error and ends the process.
  DocumentHandle expect(std::string_view name) const;
  // Every handle in ascending byte order of the names.
  std::vector<DocumentHandle> all() const;
  ChangeReceiver subscribe() const { return changes_.subscribe(); }

 private:
  explicit Documents(ChangeSender changes) : changes_(std::move(changes)) {}

  std::map<std::string, DocumentHandle, std::less<>> handles_;
  ChangeSender changes_;
};

}  // namespace foundation::crdt
