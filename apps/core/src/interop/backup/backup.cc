/*
 * Turns the kind of a picked backup file and the outcome of an import into client records, with no
 * state and no failure path.
 */
#include "interop/backup/backup.h"

#include "interop/procedure_log/procedure_log.h"

namespace interop::backup {

api::BackupFileKind kind_to(::procedure_log::application::backup::BackupFileKind kind) {
  using Kind = ::procedure_log::application::backup::BackupFileKind;
  // Only Encrypted is tested, so any other kind is answered as a workbook.
  return kind == Kind::Encrypted ? api::BackupFileKind::encrypted : api::BackupFileKind::workbook;
}

api::BackupImportReport report_to(const ::procedure_log::application::backup::ImportReport& report) {
  using procedure_log::count_to;
  return api::BackupImportReport{count_to(report.entries_added), count_to(report.entries_skipped),
                                 count_to(report.templates_added), count_to(report.catalog_added),
                                 report.billing_profile_imported};
}

}  // namespace interop::backup
