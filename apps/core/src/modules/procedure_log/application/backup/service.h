// BackupService: the register's backups. A snapshot of everything the register holds
// (live entries, user lists, templates, profile, favourite chapters) is written as a
// backup workbook, plain or sealed under a backup password; a backup is never handed out
// when the import would refuse it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/clock/clock.h"
#include "foundation/crypto/kdf.h"
#include "modules/procedure_log/application/backup/error.h"
#include "modules/procedure_log/application/backup/import.h"
#include "modules/procedure_log/application/backup/snapshot.h"
#include "modules/procedure_log/application/backup/workbook/guard.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"
#include "modules/procedure_log/domain/repository/repository.h"
#include "result/result.h"

namespace procedure_log::application::backup {

// The key stretching of sealed backups: 64 MiB, 3 passes, 1 lane.
inline constexpr foundation::crypto::KdfParams kBackupKdf{65'536, 3, 1};

enum class BackupFileKind : std::uint8_t { Workbook, Encrypted };

// From the first bytes only: the sealed container's magic, else a ZIP local header, else
// "unknown file type".
[[nodiscard]] result::Result<BackupFileKind, BackupError> file_kind_of(std::span<const std::uint8_t> bytes);

class BackupService {
 public:
  // `import_limits` are the import's own bounds, which every created backup must meet;
  // only tests lower them.
  BackupService(std::shared_ptr<domain::repository::ProcedureRepository> entries,
                std::shared_ptr<domain::repository::TemplateRepository> templates,
                std::shared_ptr<domain::repository::CatalogRepository> catalogs,
                std::shared_ptr<domain::repository::ProfileRepository> profile,
                std::shared_ptr<domain::repository::FavoriteRepository> favorites,
                std::shared_ptr<const foundation::clock::Clock> clock,
                foundation::crypto::KdfParams kdf = kBackupKdf, guard::Limits import_limits = {});

  // Reads the lists, then the clock, then the profile pieces and the favourites; the first
  // repository failure ends it.
  [[nodiscard]] ProcedureLogResult<BackupSnapshot> snapshot() const;
  [[nodiscard]] ProcedureLogResult<std::vector<std::uint8_t>> create_workbook() const;
  // The password is put in canonical composition and must keep 8 characters.
  [[nodiscard]] ProcedureLogResult<std::vector<std::uint8_t>> create_encrypted(std::string_view password) const;

  // Merges a backup file into the register, only adding: a sealed file needs its
  // password (a password given with a plain workbook is ignored). The lists are written
  // in bounded batches, each its own transaction: a failure leaves the batches before it
  // written, and importing the same file again completes the import.
  [[nodiscard]] ProcedureLogResult<ImportReport> import(std::span<const std::uint8_t> bytes,
                                                        std::optional<std::string_view> password) const;
  // The register as the import's planning sees it.
  [[nodiscard]] ProcedureLogResult<LocalData> local_data() const;

 private:
  // The rendered workbook, checked against the import's bounds with `overhead` bytes
  // added to its size.
  ProcedureLogResult<std::vector<std::uint8_t>> workbook(std::size_t overhead) const;
  // The workbook of a file of either kind, read into a snapshot.
  ProcedureLogResult<BackupSnapshot> read_file(std::span<const std::uint8_t> bytes,
                                               std::optional<std::string_view> password) const;
  ProcedureLogResult<void> write(const ImportPlan& plan) const;

  std::shared_ptr<domain::repository::ProcedureRepository> entries_;
  std::shared_ptr<domain::repository::TemplateRepository> templates_;
  std::shared_ptr<domain::repository::CatalogRepository> catalogs_;
  std::shared_ptr<domain::repository::ProfileRepository> profile_;
  std::shared_ptr<domain::repository::FavoriteRepository> favorites_;
  std::shared_ptr<const foundation::clock::Clock> clock_;
  foundation::crypto::KdfParams kdf_;
  guard::Limits import_limits_;
};

}  // namespace procedure_log::application::backup
