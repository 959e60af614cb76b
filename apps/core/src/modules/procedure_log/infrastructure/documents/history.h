// DocumentRegisterHistory: whether the register documents are settled (none is taking in
// a newer generation from a peer) and the forgetting of their history, over the handles of
// the entries, templates, catalogs and profile documents.
#pragma once

#include <array>
#include <span>

#include "foundation/crdt/document_handle.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::infrastructure::history {

class DocumentRegisterHistory final : public domain::repository::RegisterHistory {
 public:
  // The handles in the order of RegisterDocument.
  explicit DocumentRegisterHistory(std::array<foundation::crdt::DocumentHandle, 4> handles)
      : handles_(std::move(handles)) {}

  // Stops at the first document that is not settled; an empty list is settled.
  domain::repository::RepositoryResult<bool> is_settled(
      std::span<const domain::repository::RegisterDocument> documents) const override;
  // Rebuilds each listed document in list order; the first failure stops the walk, and
  // the documents rebuilt before it stay rebuilt.
  domain::repository::RepositoryResult<void> forget(
      std::span<const domain::repository::RegisterDocument> documents) override;

 private:
  const foundation::crdt::DocumentHandle& handle(domain::repository::RegisterDocument document) const {
    return handles_[static_cast<std::size_t>(document)];
  }

  std::array<foundation::crdt::DocumentHandle, 4> handles_;
};

}  // namespace procedure_log::infrastructure::history
