// A decoded list kept with the document heads it was decoded at: between two changes of
// the document, readers share one immutable list for the cost of a heads comparison, and a
// change whose items are known patches the list rather than have it decoded again.
// The cache's lock may be taken under the document's lock, never the other way. A list's texts are
// zeroed when its last holder lets it go: when a newer list replaces it, or at lock, when
// the session and its repositories go.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "crdt/document.h"
#include "foundation/crdt/document_handle.h"
#include "modules/procedure_log/domain/repository/repository.h"
#include "modules/procedure_log/domain/repository/wipe.h"
#include "modules/procedure_log/infrastructure/documents/errors.h"

namespace procedure_log::infrastructure {

// Deletes a shared list after zeroing its items' texts (`wipe_texts`).
template <class T>
struct WipingDelete {
  void operator()(const std::vector<T>* list) const noexcept {
    // The last holder's list: nobody reads it any more.
    auto* owned = const_cast<std::vector<T>*>(list);
    zero(*owned);
    delete owned;
  }
  static void zero(std::vector<T>& items) noexcept {
    for (auto& item : items) {
      using domain::wipe_texts;
      wipe_texts(item);
    }
  }
};

template <class T>
std::shared_ptr<const std::vector<T>> wiping_list(std::vector<T> items) {
  std::vector<T>* list = nullptr;
  try {
    list = new std::vector<T>(std::move(items));
  } catch (...) {
    WipingDelete<T>{}.zero(items);
    throw;
  }
  // Should the shared count fail to be made, the deleter still runs on the list.
  return std::shared_ptr<const std::vector<T>>(list, WipingDelete<T>{});
}

template <class T>
class HeadsCache {
 public:
  using List = std::shared_ptr<const std::vector<T>>;
  using Heads = std::vector<::crdt::ChangeHash>;

  // The cached list when the heads have not moved; otherwise `decode(doc)` under the
  // document's lock, stored with the heads it saw. Two callers that both find the cache
  // stale both decode; either result matches heads the document really had.
  template <class Decode>
  domain::repository::RepositoryResult<List> get(const foundation::crdt::DocumentHandle& handle,
                                                 Decode&& decode) const {
    const std::vector<::crdt::ChangeHash> heads = handle.heads();
    {
      std::lock_guard lock(mutex_);
      if (cached_ && cached_->first == heads) return cached_->second;
    }
    auto decoded = handle.read([&](const ::crdt::Document& doc) -> ::crdt::Result<std::pair<Heads, List>> {
      RESULT_TRY(std::vector<T> items, decode(doc));
      return std::pair(doc.heads(), wiping_list(std::move(items)));
    });
    if (!decoded) return result::unexpected(repository_error(decoded.error()));
    std::lock_guard lock(mutex_);
    cached_ = *decoded;
    return std::move(decoded->second);
  }

  // Whether the list held is the one of `heads`.
  bool holds(const Heads& heads) const {
    std::lock_guard lock(mutex_);
    return cached_ && cached_->first == heads;
  }

  // Replaces the list of `before` by `patch(list)` (a vector), made outside the lock, as the
  // list of `after`: for a change from `before` to `after` that the patch replays. Nothing
  // when the cache holds another list by then.
  template <class Patch>
  void advance(const Heads& before, Heads after, Patch&& patch) const {
    List old;
    {
      std::lock_guard lock(mutex_);
      if (!cached_ || cached_->first != before) return;
      old = cached_->second;
    }
    List patched = wiping_list(patch(*old));
    std::lock_guard lock(mutex_);
    if (cached_ && cached_->first == before && cached_->second == old)
      cached_ = std::pair(std::move(after), std::move(patched));
  }

 private:
  mutable std::mutex mutex_;
  mutable std::optional<std::pair<Heads, List>> cached_;
};

// Runs a write through the handle's change and turns its failure into a RepositoryError;
// `committed` reads the document under the change's lock once it is persisted.
template <class Edit, class Committed = void (*)(const ::crdt::Document&) noexcept>
domain::repository::RepositoryResult<void> write_change(
    foundation::crdt::DocumentHandle& handle, Edit&& edit,
    Committed&& committed = [](const ::crdt::Document&) noexcept {}) {
  auto done = handle.change(
      [&](::crdt::Document& doc) -> foundation::crdt::DocumentResult<void> {
        RESULT_TRY_VOID(edit(doc));
        return {};
      },
      std::forward<Committed>(committed));
  if (!done) return result::unexpected(repository_error(done.error()));
  return {};
}

// Runs a read under the handle's lock and turns its failure into a RepositoryError.
template <class Look>
auto read_document(const foundation::crdt::DocumentHandle& handle, Look&& look)
    -> domain::repository::RepositoryResult<typename std::invoke_result_t<Look&, const ::crdt::Document&>::value_type> {
  auto read = handle.read(look);
  if (!read) return result::unexpected(repository_error(read.error()));
  return std::move(read).value();
}

}  // namespace procedure_log::infrastructure
