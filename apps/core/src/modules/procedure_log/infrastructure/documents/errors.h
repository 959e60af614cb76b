// How the document layer's failures become the register's RepositoryError: reads carry
// the CRDT library's own text, writes the text of the DocumentError.
#pragma once

#include "crdt/types.h"
#include "foundation/crdt/document_error.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::infrastructure {

inline domain::repository::RepositoryError repository_error(const ::crdt::Error& error) {
  return domain::repository::RepositoryError(error.message());
}
inline domain::repository::RepositoryError repository_error(const foundation::crdt::DocumentError& error) {
  return domain::repository::RepositoryError(error.message());
}

}  // namespace procedure_log::infrastructure
