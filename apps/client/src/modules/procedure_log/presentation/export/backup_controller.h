// The data screen's backup tab: the format of a new backup, writing one (through the core,
// then the save dialog), choosing a backup file (the open dialog, then the core tells its
// kind) and importing it, after which the list and billing-profile stores reload. Creating
// and importing exclude each other through their two flags.
#pragma once

#include <QtCore/qdatetime.h>
#include <QtCore/qstring.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "api/client.h"
#include "api/records.h"
#include "client_foundation/files/file_exporter.h"
#include "client_foundation/files/file_importer.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/export/export_controller.h"
#include "router/change_notifier.h"

class QWidget;

namespace client {
class AppLocalizations;
}

namespace client::procedure_log {

class BillingProfileStore;
class CatalogStore;

enum class BackupFormat : std::uint8_t { encrypted, excel };
inline constexpr std::array<BackupFormat, 2> kBackupFormats{BackupFormat::encrypted, BackupFormat::excel};

struct BackupFormats {
  static QString label(BackupFormat format);
  // Without the dot.
  static QString extension(BackupFormat format);
  static QString mimeType(BackupFormat format);
  static QString description(BackupFormat format);
};

// "sauvegarde_veldrin_2026-12-15.veldrin": the local day of `at`.
QString backupFileName(const QDateTime& at, BackupFormat format);

// A file chosen for import, as the core recognised it.
struct PickedBackup {
  FileBytes bytes;
  api::BackupFileKind kind = api::BackupFileKind::workbook;
};

// Why a backup step failed: the core, or the file (too large, unreadable, unwritable).
using BackupFailure = std::variant<api::CallError, FileError>;
// True once saved; false when the save dialog was cancelled.
using BackupCreated = result::Result<bool, BackupFailure>;
// None when the open dialog was cancelled.
using BackupPicked = result::Result<std::optional<PickedBackup>, BackupFailure>;

// Reloads the list and billing-profile stores together; `done` once both have ended.
void refreshStores(CatalogStore& catalogs, BillingProfileStore& profile, std::function<void()> done);

// The lines of an import's report.
QStringList importSummary(const AppLocalizations& messages, const api::BackupImportReport& report);

class BackupController : public ChangeNotifier {
  Q_OBJECT

 public:
  BackupController(BackupRepository& backups, FileExporter& exporter, FileImporter& importer, CatalogStore& catalogs,
                   BillingProfileStore& profile, QObject* parent = nullptr);

  BackupFormat format() const { return format_; }
  void setFormat(BackupFormat format);
  bool creating() const { return creating_; }
  bool importing() const { return importing_; }
  // Asked of the core each time; 8 when it cannot say.
  std::uint32_t minPasswordLength();

  // Writes a backup of everything and offers it in the save dialog over `dialogParent`. A
  // sealed backup needs its password (refused as invalid input without one).
  void create(const QDateTime& now, std::optional<api::SecretText> password, QWidget* dialogParent,
              std::function<void(BackupCreated)> done);
  // The open dialog, limited to the largest backup the core takes, then the file's kind.
  void pick(QWidget* dialogParent, std::function<void(BackupPicked)> done);
  // Imports the file, then reloads the list and billing-profile stores, then answers.
  void restore(const PickedBackup& picked, std::optional<api::SecretText> password,
               std::function<void(api::CallResult<api::BackupImportReport>)> done);

 private:
  void setCreating(bool value);
  void setImporting(bool value);

  BackupRepository& backups_;
  FileExporter& exporter_;
  FileImporter& importer_;
  CatalogStore& catalogs_;
  BillingProfileStore& profile_;
  BackupFormat format_ = BackupFormat::encrypted;
  bool creating_ = false;
  bool importing_ = false;
};

}  // namespace client::procedure_log
