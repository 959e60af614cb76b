// How each error of the core becomes the one error of the boundary, CoreError. Every
// conversion is total and carries the English text as the detail only where the
// code needs it.
#pragma once

#include "api/records.h"
#include "app/error.h"
#include "foundation/crdt/document_error.h"
#include "foundation/crypto/error.h"
#include "foundation/preferences/preferences.h"
#include "foundation/storage/storage_error.h"
#include "foundation/sync/relay_url_error.h"
#include "foundation/vault/error.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"

namespace interop {

api::CoreError bare(api::CoreErrorCode code);
api::CoreError with_detail(api::CoreErrorCode code, std::string detail);

api::CoreError to_core(const app::AppError& e);
api::CoreError to_core(const foundation::vault::VaultError& e);
api::CoreError to_core(const foundation::storage::StorageError& e);
api::CoreError to_core(foundation::crypto::CryptoError e);
api::CoreError to_core(const foundation::crdt::DocumentError& e);
api::CoreError to_core(const foundation::preferences::PreferenceError& e);
api::CoreError to_core(foundation::sync::RelayUrlError e);
api::CoreError to_core(::procedure_log::domain::DomainError e);
api::CoreError to_core(const ::procedure_log::domain::reference::ReferenceError& e);
api::CoreError to_core(const ::procedure_log::application::ProcedureLogError& e);

}  // namespace interop
