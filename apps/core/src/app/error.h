// AppError: the error of every App and Session operation. A wrapped error shows
// its own text, with nothing added in front.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <system_error>
#include <variant>

#include "foundation/crdt/document_error.h"
#include "foundation/preferences/preferences.h"
#include "foundation/storage/storage_error.h"
#include "foundation/sync/relay_url_error.h"
#include "foundation/vault/error.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"

namespace app {

class AppError {
 public:
  enum class Kind : std::uint8_t {
    Locked,
    SelfRemoval,
    DevicesAway,
    EraseUnconfirmed,
    KeyInUse,
    DataFolder,
    Vault,
    Storage,
    Preference,
    Document,
    RelayUrl,
    ProcedureLog,
  };

  // The variants that carry nothing.
  AppError(Kind kind) : kind_(kind) {}  // NOLINT: implicit, like an enumerator
  AppError(foundation::vault::VaultError e) : kind_(Kind::Vault), detail_(std::move(e)) {}  // NOLINT
  AppError(foundation::storage::StorageError e) : kind_(Kind::Storage), detail_(std::move(e)) {}  // NOLINT
  AppError(foundation::preferences::PreferenceError e)  // NOLINT
      : kind_(Kind::Preference), detail_(std::move(e)) {}
  AppError(foundation::crdt::DocumentError e) : kind_(Kind::Document), detail_(std::move(e)) {}  // NOLINT
  AppError(foundation::sync::RelayUrlError e) : kind_(Kind::RelayUrl), detail_(e) {}  // NOLINT
  AppError(procedure_log::application::ProcedureLogError e)  // NOLINT
      : kind_(Kind::ProcedureLog), detail_(std::move(e)) {}
  // The system's error for a data folder that cannot be created or used.
  static AppError DataFolder(std::error_code system_error);

  Kind kind() const { return kind_; }
  template <class T>
  const T* detail() const {
    return std::get_if<T>(&detail_);
  }

  std::string message() const;
  bool operator==(const AppError&) const = default;

 private:
  Kind kind_;
  std::variant<std::monostate, std::error_code, foundation::vault::VaultError, foundation::storage::StorageError,
               foundation::preferences::PreferenceError, foundation::crdt::DocumentError,
               foundation::sync::RelayUrlError, procedure_log::application::ProcedureLogError>
      detail_;
};

std::ostream& operator<<(std::ostream& out, const AppError& e);

}  // namespace app
