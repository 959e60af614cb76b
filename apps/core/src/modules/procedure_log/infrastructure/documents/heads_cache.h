// A decoded list kept with the document heads it was decoded at: between two changes of
// the document, readers share one immutable list for the cost of a heads comparison.
// The cache's lock and the document's lock are never held together.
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
#include "modules/procedure_log/infrastructure/documents/errors.h"

namespace procedure_log::infrastructure {

template <class T>
class HeadsCache {
 public:
  using List = std::shared_ptr<const std::vector<T>>;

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
      return std::pair(doc.heads(), std::make_shared<const std::vector<T>>(std::move(items)));
    });
    if (!decoded) return result::unexpected(repository_error(decoded.error()));
    std::lock_guard lock(mutex_);
    cached_ = *decoded;
    return std::move(decoded->second);
  }

 private:
  using Heads = std::vector<::crdt::ChangeHash>;
  mutable std::mutex mutex_;
  mutable std::optional<std::pair<Heads, List>> cached_;
};

// Runs a write through the handle's change and turns its failure into a RepositoryError.
template <class Edit>
domain::repository::RepositoryResult<void> write_change(foundation::crdt::DocumentHandle& handle, Edit&& edit) {
  auto done = handle.change([&](::crdt::Document& doc) -> foundation::crdt::DocumentResult<void> {
    RESULT_TRY_VOID(edit(doc));
    return {};
  });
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
