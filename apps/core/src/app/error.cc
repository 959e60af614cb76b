/*
 * Builds the data-folder error and turns an AppError into text. The kind picks the branch, and the
 * branch reads the variant alternative stored by the matching constructor, so kind and detail must
 * agree: std::get throws on a mismatch.
 */
#include "app/error.h"

#include <ostream>

namespace app {

AppError AppError::DataFolder(std::error_code system_error) {
  AppError e(Kind::DataFolder);
  // The Kind constructor leaves the detail empty, so the code is stored separately.
  e.detail_ = system_error;
  return e;
}

std::string AppError::message() const {
  switch (kind_) {
    case Kind::Locked: return "the vault is locked";
    case Kind::SelfRemoval: return "a device cannot remove itself";
    case Kind::DevicesAway: return "some devices of the vault do not sync with this one";
    case Kind::EraseUnconfirmed: return "the other devices did not all confirm that they erased the register";
    case Kind::KeyInUse: return "the vault already uses this key";
    case Kind::DataFolder: {
      const auto& ec = std::get<std::error_code>(detail_);
      // A path through a plain file gives "the data folder cannot be used: Not a directory (os
      // error 20)".
      return "the data folder cannot be used: " + ec.message() + " (os error " + std::to_string(ec.value()) + ")";
    }
    case Kind::Vault: return std::get<foundation::vault::VaultError>(detail_).message();
    case Kind::Storage: return std::get<foundation::storage::StorageError>(detail_).message();
    case Kind::Preference: return std::get<foundation::preferences::PreferenceError>(detail_).message();
    case Kind::Document: return std::get<foundation::crdt::DocumentError>(detail_).message();
    case Kind::RelayUrl: return foundation::sync::to_string(std::get<foundation::sync::RelayUrlError>(detail_));
    case Kind::ProcedureLog: return std::get<procedure_log::application::ProcedureLogError>(detail_).message();
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::ostream& operator<<(std::ostream& out, const AppError& e) { return out << e.message(); }

}  // namespace app
