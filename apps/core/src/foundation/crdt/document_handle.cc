/*
 * Guards a Document with a mutex and announces its changes on a broadcast. Copies of a handle
 * share one block, so they lock the same mutex and see the same document. Resets release the lock
 * before they notify, so announcing never happens while the document is held. Documents loads the
 * named set and gives out handle copies, which stay usable after it is gone.
 */
#include "foundation/crdt/document_handle.h"

#include <cstdio>
#include <cstdlib>

namespace foundation::crdt {

DocumentHandle::DocumentHandle(std::string name, Document document, ChangeSender changes)
    : name_(std::move(name)),
      shared_(std::make_shared<Shared>(std::move(document))),
      changes_(std::move(changes)) {}

DocumentResult<bool> DocumentHandle::commit_and_persist(Document& document,
                                                        const std::vector<::crdt::ChangeHash>& before) {
  document.live().commit();
  // The heads are compared after the commit, because the commit is what turns the open transaction
  // into a change. Equal heads mean the edit wrote nothing, and false keeps the caller from
  // announcing it.
  if (document.heads() == before) return false;
  RESULT_TRY_VOID(document.persist());
  return true;
}

Generation DocumentHandle::generation() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->document.generation();
}

bool DocumentHandle::is_settled() const {
  std::lock_guard lock(shared_->mutex);
  return !shared_->document.incoming().has_value();
}

std::vector<::crdt::ChangeHash> DocumentHandle::heads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->document.heads();
}

DocumentResult<void> DocumentHandle::clear() {
  {
    std::lock_guard lock(shared_->mutex);
    // An error returns from here, so a failed clear is not announced.
    RESULT_TRY_VOID(shared_->document.clear());
  }
  notify(ChangeOrigin::Reset);
  return {};
}

DocumentResult<void> DocumentHandle::rebuild() {
  {
    std::lock_guard lock(shared_->mutex);
    RESULT_TRY_VOID(shared_->document.rebuild());
  }
  notify(ChangeOrigin::Reset);
  return {};
}

void DocumentHandle::notify(ChangeOrigin origin) const { changes_.send(DocumentChange{name_, origin}); }

DocumentResult<Documents> Documents::open(const std::vector<std::string>& names, Store store,
                                          const ::crdt::ActorId& actor) {
  auto [sender, first_receiver] = runtime::broadcast::channel<DocumentChange>(kChangeCapacity);
  (void)first_receiver;  // only subscribers made later receive
  Documents documents(std::move(sender));
  for (const std::string& name : names) {
    RESULT_TRY(Document loaded, Document::load(name, store, actor));
    // A name listed twice is loaded twice and the later handle replaces the earlier. Each handle
    // gets a copy of the sender, so all of them announce on one channel.
    documents.handles_.insert_or_assign(name, DocumentHandle(name, std::move(loaded), documents.changes_));
  }
  return documents;
}

std::optional<DocumentHandle> Documents::get(std::string_view name) const {
  const auto found = handles_.find(name);
  if (found == handles_.end()) return std::nullopt;
  return found->second;
}

DocumentHandle Documents::expect(std::string_view name) const {
  auto handle = get(name);
  if (!handle) {
    // A string_view need not end in a null byte, so its length is passed to the format.
    std::fprintf(stderr, "internal fault: document %.*s is not registered\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
  }
  return *std::move(handle);
}

std::vector<DocumentHandle> Documents::all() const {
  std::vector<DocumentHandle> out;
  out.reserve(handles_.size());
  for (const auto& entry : handles_) out.push_back(entry.second);
  return out;
}

}  // namespace foundation::crdt
