// The user's list items across the boundary: the register's list entry, flattened, with
// its identifiers as text and its display text.
#pragma once

#include "api/records.h"
#include "modules/procedure_log/application/catalog_service/catalog_service.h"

namespace interop::catalog {

api::CatalogItem item_to(const ::procedure_log::application::catalog_service::CatalogEntry& entry);

}  // namespace interop::catalog
