#include "interop/backup/backup.h"

namespace interop::backup {

api::BackupFileKind kind_to(::procedure_log::application::backup::BackupFileKind kind) {
  using Kind = ::procedure_log::application::backup::BackupFileKind;
  return kind == Kind::Encrypted ? api::BackupFileKind::encrypted : api::BackupFileKind::workbook;
}

}  // namespace interop::backup
