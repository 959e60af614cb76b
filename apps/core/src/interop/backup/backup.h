// The backup area's records: the kind of a file the user picked, told from its first bytes,
// and the report of an import.
#pragma once

#include "api/records.h"
#include "modules/procedure_log/application/backup/service.h"

namespace interop::backup {

api::BackupFileKind kind_to(::procedure_log::application::backup::BackupFileKind kind);
// Counts saturated to 32 bits.
api::BackupImportReport report_to(const ::procedure_log::application::backup::ImportReport& report);

}  // namespace interop::backup
