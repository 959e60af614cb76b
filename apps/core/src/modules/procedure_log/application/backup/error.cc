/*
 * Turns failures of the password container and of the export into BackupError values, and renders
 * a BackupError as one English sentence. Whatever has no kind of its own becomes a write failure
 * that keeps the source error's text as its detail, and message() shows a detail for Invalid and
 * Write alone.
 */
#include "modules/procedure_log/application/backup/error.h"

#include <ostream>

#include "foundation/crypto/password_file.h"
#include "modules/procedure_log/application/export/error.h"

namespace procedure_log::application::backup {

BackupError BackupError::from(const foundation::crypto::PasswordFileError& error) {
  using Kind = foundation::crypto::PasswordFileError::Kind;
  switch (error.kind()) {
    case Kind::NotSealed: return invalid("damaged encryption header");
    case Kind::NewerVersion: return of(BackupError::Kind::NewerVersion);
    case Kind::WrongPassword: return of(BackupError::Kind::WrongPassword);
    case Kind::PasswordTooShort: return of(BackupError::Kind::PasswordTooShort);
    // Breaking out, with no default label, lets a compiler that checks enum switches point at a
    // newly added kind, while the return below still ends the function.
    case Kind::Crypto: break;
  }
  return write(error.message());
}

BackupError BackupError::from(const exports::ExportError& error) { return write(error.message()); }

std::string BackupError::message() const {
  switch (kind_) {
    case Kind::Invalid: return "this file is not a valid backup: " + detail_;
    case Kind::NewerVersion: return "this backup comes from a newer version";
    case Kind::WrongPassword: return "wrong password or damaged file";
    case Kind::PasswordTooShort: return "the password is too short";
    case Kind::PasswordRequired: return "this backup is protected by a password";
    case Kind::Write: break;
  }
  return "the backup could not be written: " + detail_;
}

std::ostream& operator<<(std::ostream& out, const BackupError& error) { return out << error.message(); }

}  // namespace procedure_log::application::backup
