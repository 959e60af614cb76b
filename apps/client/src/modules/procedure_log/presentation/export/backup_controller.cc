/*
 * Runs backup steps as chains of callbacks over the core repository and the file dialogs, and
 * holds the texts of the two formats. Each step raises its flag and notifies listeners first; its
 * finish lambda lowers the flag, then calls done. Importing takes two calls, pick() and then
 * restore() with what pick() returned. A QPointer to the controller is tested as each answer comes
 * back, so once the controller is gone the chain stops and done is not called. The flags refuse
 * nothing by themselves: callers check them before starting a step.
 */
#include "modules/procedure_log/presentation/export/backup_controller.h"

#include <QtCore/qpointer.h>

#include <memory>
#include <utility>

#include "client_foundation/formatting/formats.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"

namespace client::procedure_log {

// These four functions treat whatever is not encrypted as the workbook, while create() treats
// whatever is not excel as encrypted. A third format needs its own branch in both places.
QString BackupFormats::label(BackupFormat format) {
  return format == BackupFormat::encrypted ? QStringLiteral("Chiffrée") : QStringLiteral("Excel");
}

QString BackupFormats::extension(BackupFormat format) {
  return format == BackupFormat::encrypted ? QStringLiteral("veldrin") : QStringLiteral("xlsx");
}

QString BackupFormats::mimeType(BackupFormat format) {
  return format == BackupFormat::encrypted
             ? QStringLiteral("application/octet-stream")
             : QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

QString BackupFormats::description(BackupFormat format) {
  return format == BackupFormat::encrypted
             ? QStringLiteral("Fichier protégé par un mot de passe. Seule l’app peut l’ouvrir.")
             : QStringLiteral("Classeur lisible dans Excel, que l’app peut aussi importer.");
}

QString backupFileName(const QDateTime& at, BackupFormat format) {
  // The day is taken after conversion to local time: 23:30 UTC on 14 December is already the 15th
  // at UTC+1, and the name says 2026-12-15.
  const auto day = calendarDateOf(at.toLocalTime());
  const QString date = day ? CalendarDateConversion::iso(*day) : at.toLocalTime().date().toString(Qt::ISODate);
  return QStringLiteral("sauvegarde_veldrin_") + date + QLatin1Char('.') + BackupFormats::extension(format);
}

QStringList importSummary(const AppLocalizations& messages, const api::BackupImportReport& report) {
  // Skipped procedures do not count as news: with 12 skipped and nothing else, the answer is this
  // one sentence, without the count.
  if (report.procedures == 0 && report.templates == 0 && report.catalog_values == 0 && !report.billing_profile)
    return {QStringLiteral("Toutes les données de cette sauvegarde sont déjà sur cet appareil.")};
  // The procedures line is present even at zero: 0 procedures and 3 templates give two lines. The
  // other counts appear only above zero.
  QStringList lines{messages.backupImportedProcedures(report.procedures)};
  if (report.skipped_procedures > 0) lines.append(messages.backupImportedSkipped(report.skipped_procedures));
  if (report.templates > 0) lines.append(messages.backupImportedTemplates(report.templates));
  if (report.catalog_values > 0) lines.append(messages.backupImportedCatalog(report.catalog_values));
  if (report.billing_profile) lines.append(QStringLiteral("Profil de facturation importé"));
  return lines;
}

// The collaborators are held by reference and must outlive the controller.
BackupController::BackupController(BackupRepository& backups, FileExporter& exporter, FileImporter& importer,
                                   CatalogStore& catalogs, BillingProfileStore& profile, QObject* parent)
    : ChangeNotifier(parent),
      backups_(backups),
      exporter_(exporter),
      importer_(importer),
      catalogs_(catalogs),
      profile_(profile) {}

void BackupController::setFormat(BackupFormat format) {
  format_ = format;
  notifyListeners();
}

// Serves the password dialog; create() passes the password on without checking its length.
std::uint32_t BackupController::minPasswordLength() {
  const auto chars = backups_.minPasswordChars();
  return chars ? *chars : 8;
}

void BackupController::setCreating(bool value) {
  creating_ = value;
  notifyListeners();
}

void BackupController::setImporting(bool value) {
  importing_ = value;
  notifyListeners();
}

void BackupController::create(const QDateTime& now, std::optional<api::SecretText> password, QWidget* dialogParent,
                              std::function<void(BackupCreated)> done) {
  // Read once and carried through the chain, so that choosing another format while the core works
  // cannot give the file the wrong name or type.
  const BackupFormat format = format_;
  setCreating(true);
  QPointer<BackupController> self(this);
  QPointer<QWidget> parent(dialogParent);
  auto finish = [self, done](BackupCreated outcome) {
    if (!self) return;
    self->setCreating(false);
    done(std::move(outcome));
  };
  auto save = [this, self, parent, finish, format, now](api::CallResult<std::vector<std::uint8_t>> bytes) {
    if (!self) return;
    if (!bytes) return finish(result::unexpected(BackupFailure(std::move(bytes).error())));
    ExportFile file{std::move(*bytes), backupFileName(now, format), BackupFormats::mimeType(format),
                    BackupFormats::extension(format)};
    // The parent is a QPointer because its window may close while the core works; it then reads as
    // null here.
    exporter_.exportFile(std::move(file), parent, [finish](FileExporter::Saved saved) {
      if (saved) return finish(BackupCreated(*saved));
      finish(result::unexpected(BackupFailure(saved.error())));
    });
  };
  if (format == BackupFormat::excel) return backups_.createWorkbook(this, std::move(save));
  if (!password)
    return finish(result::unexpected(
        BackupFailure(api::CallError::of(api::CoreError{api::CoreErrorCode::invalidInput, {}, {}, {}}))));
  backups_.createEncrypted(*password, this, std::move(save));
}

void BackupController::pick(QWidget* dialogParent, std::function<void(BackupPicked)> done) {
  setImporting(true);
  QPointer<BackupController> self(this);
  auto finish = [self, done](BackupPicked outcome) {
    if (!self) return;
    // The flag must fall before done runs. On a picked file, done may call restore() at once,
    // which raises the same flag; lowering it afterwards would show the controller idle during the
    // import.
    self->setImporting(false);
    done(std::move(outcome));
  };
  const auto limit = backups_.maxBytes();
  // Without the core's size limit no dialog opens: the step ends here as a failure.
  if (!limit) return finish(result::unexpected(BackupFailure(limit.error())));
  importer_.pickOne(FileType::backup(), *limit, dialogParent,
                    [this, self, finish](FileImporter::Picked picked) {
                      if (!self) return;
                      if (!picked) return finish(result::unexpected(BackupFailure(std::move(picked).error())));
                      if (!*picked) return finish(BackupPicked(std::nullopt));
                      // Shared with the callback, so the bytes stay alive until the kind is known
                      // and are then moved into the answer.
                      auto bytes = std::make_shared<FileBytes>(std::move(**picked));
                      backups_.fileKind(*bytes, this, [finish, bytes](api::CallResult<api::BackupFileKind> kind) {
                        if (!kind) return finish(result::unexpected(BackupFailure(std::move(kind).error())));
                        finish(BackupPicked(PickedBackup{std::move(*bytes), *kind}));
                      });
                    });
}

void BackupController::restore(const PickedBackup& picked, std::optional<api::SecretText> password,
                               std::function<void(api::CallResult<api::BackupImportReport>)> done) {
  setImporting(true);
  QPointer<BackupController> self(this);
  backups_.importBackup(
      picked.bytes, password, this, [this, self, done](api::CallResult<api::BackupImportReport> report) {
        if (!self) return;
        auto finish = [self, done](api::CallResult<api::BackupImportReport> answer) {
          if (!self) return;
          self->setImporting(false);
          done(std::move(answer));
        };
        // A failed import leaves the stores as they are. After a success the importing flag stays
        // up until both have reloaded.
        if (!report) return finish(std::move(report));
        refreshStores(catalogs_, profile_, [finish, report = std::move(report)]() mutable { finish(std::move(report)); });
      });
}

void refreshStores(CatalogStore& catalogs, BillingProfileStore& profile, std::function<void()> done) {
  // Both together; `done` once both have ended.
  auto left = std::make_shared<int>(2);
  // Both stores get a copy of this lambda, but the count is shared: 2, 1, then 0, where the last
  // to end calls done. Starting at 2 also holds when the first store answers at once, before the
  // second has started. Each refresh must call back exactly once, or done never runs.
  auto one = [left, done = std::move(done)] {
    if (--*left == 0) done();
  };
  catalogs.refresh(one);
  profile.refresh(one);
}

}  // namespace client::procedure_log
