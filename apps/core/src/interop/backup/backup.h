// The backup area's records: the kind of a file the user picked, told from its first bytes.
#pragma once

#include "api/records.h"
#include "modules/procedure_log/application/backup/service.h"

namespace interop::backup {

api::BackupFileKind kind_to(::procedure_log::application::backup::BackupFileKind kind);

}  // namespace interop::backup
