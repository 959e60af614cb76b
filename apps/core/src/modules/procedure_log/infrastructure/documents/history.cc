/*
 * Answers whether listed documents are settled and rebuilds them, going through their handles one
 * at a time with no lock over the whole list.
 */
#include "modules/procedure_log/infrastructure/documents/history.h"

#include "modules/procedure_log/infrastructure/documents/errors.h"

namespace procedure_log::infrastructure::history {

using domain::repository::RegisterDocument;
using domain::repository::RepositoryResult;

RepositoryResult<bool> DocumentRegisterHistory::is_settled(std::span<const RegisterDocument> documents) const {
  // handle() indexes the array of four by the enum's value with no bounds check, so the enum and
  // the array must keep the same order.
  for (const RegisterDocument document : documents)
    if (!handle(document).is_settled()) return false;
  return true;
}

RepositoryResult<void> DocumentRegisterHistory::forget(std::span<const RegisterDocument> documents) {
  for (const RegisterDocument document : documents) {
    // A copy of a handle shares its document.
    foundation::crdt::DocumentHandle target = handle(document);
    auto rebuilt = target.rebuild();
    if (!rebuilt) return result::unexpected(repository_error(rebuilt.error()));
  }
  return {};
}

}  // namespace procedure_log::infrastructure::history
