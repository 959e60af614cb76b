// ProcedureLogError: the error of the register's services, with fixed texts; a carried
// error (domain, repository, reference) is shown with its own text, unchanged.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>

#include "modules/procedure_log/application/backup/error.h"
#include "modules/procedure_log/application/export/error.h"
#include "modules/procedure_log/domain/reference/act_reference.h"
#include "modules/procedure_log/domain/repository/repository.h"
#include "modules/procedure_log/domain/values/error.h"
#include "result/result.h"

namespace procedure_log::application {

class ProcedureLogError {
 public:
  enum class Kind : std::uint8_t {
    ProcedureNotFound,
    TemplateNotFound,
    CatalogItemNotFound,
    DuplicateItem,
    ItemInUse,
    InvalidMerge,
    ChapterNotFound,
    ErasedElsewhere,
    Domain,
    InvalidPeriod,
    Repository,
    Export,
    Backup,
    Reference,
    DesktopOnly,
  };

  // A variant that carries nothing.
  static ProcedureLogError of(Kind kind) { return ProcedureLogError(kind, std::monostate{}); }
  ProcedureLogError(domain::DomainError error) : ProcedureLogError(Kind::Domain, error) {}
  ProcedureLogError(domain::repository::RepositoryError error)
      : ProcedureLogError(Kind::Repository, std::move(error)) {}
  ProcedureLogError(domain::reference::ReferenceError error)
      : ProcedureLogError(Kind::Reference, std::move(error)) {}
  ProcedureLogError(exports::ExportError error) : ProcedureLogError(Kind::Export, std::move(error)) {}
  ProcedureLogError(backup::BackupError error) : ProcedureLogError(Kind::Backup, std::move(error)) {}

  Kind kind() const { return kind_; }
  // The carried error of that type; null when the variant carries another or none.
  template <class T>
  const T* detail() const {
    return std::get_if<T>(&detail_);
  }
  std::string message() const;
  // The carried backup error, for the Core API's codes; none for the other kinds.
  const backup::BackupError* backup_error() const { return std::get_if<backup::BackupError>(&detail_); }
  bool operator==(const ProcedureLogError&) const = default;

 private:
  using Detail = std::variant<std::monostate, domain::DomainError, domain::repository::RepositoryError,
                              domain::reference::ReferenceError, exports::ExportError, backup::BackupError>;
  ProcedureLogError(Kind kind, Detail detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  Detail detail_;
};

std::ostream& operator<<(std::ostream& out, const ProcedureLogError& error);

// Where the register runs: analytics, accounting and exports are refused on a phone or
// tablet. The assembly maps the App's edition onto it.
enum class Edition : std::uint8_t { desktop, mobile };

template <class T>
using ProcedureLogResult = result::Result<T, ProcedureLogError>;

}  // namespace procedure_log::application
