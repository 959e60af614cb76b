// The one way in from the bytes of a backup workbook to a snapshot of the register:
// the file is guarded, checked to be a backup of a version this reader knows, then read
// sheet by sheet. All or nothing: the first problem ends the call with its error.
#pragma once

#include <cstdint>
#include <span>

#include "calendar/date_time.h"
#include "modules/procedure_log/application/backup/error.h"
#include "modules/procedure_log/application/backup/snapshot.h"
#include "result/result.h"

namespace procedure_log::application::backup::read {

// `now` is the creation time of a backup that names none.
[[nodiscard]] result::Result<BackupSnapshot, BackupError> read(std::span<const std::uint8_t> bytes,
                                                               calendar::UtcDateTime now);

}  // namespace procedure_log::application::backup::read
