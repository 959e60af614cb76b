// BackupError: the one error of everything backup-related (writing, guarding, reading a
// backup workbook and its password-sealed form), with fixed English texts.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace foundation::crypto {
class PasswordFileError;
}

namespace procedure_log::exports {
class ExportError;
}

namespace procedure_log::application::backup {

class BackupError {
 public:
  enum class Kind : std::uint8_t { Invalid, NewerVersion, WrongPassword, PasswordTooShort, PasswordRequired, Write };

  // "this file is not a valid backup: " and the detail.
  static BackupError invalid(std::string detail) { return BackupError(Kind::Invalid, std::move(detail)); }
  // "the backup could not be written: " and the detail.
  static BackupError write(std::string detail) { return BackupError(Kind::Write, std::move(detail)); }
  // A variant without detail.
  static BackupError of(Kind kind) { return BackupError(kind, {}); }

  // The container's "not a password-protected file" is a damaged header here; a cipher
  // failure is a write failure carrying its text.
  static BackupError from(const foundation::crypto::PasswordFileError& error);
  // Every export failure is a write failure carrying the export error's text.
  static BackupError from(const exports::ExportError& error);

  Kind kind() const { return kind_; }
  // The detail of Invalid and Write; empty for the others.
  const std::string& detail() const { return detail_; }
  std::string message() const;

  bool operator==(const BackupError&) const = default;

 private:
  BackupError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

std::ostream& operator<<(std::ostream& out, const BackupError& error);

}  // namespace procedure_log::application::backup
