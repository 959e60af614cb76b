// The check that stands between a file the user picked and the spreadsheet reader: the
// file's size, its number of parts, the bytes all its parts expand to and the number of
// texts its shared-strings table declares are bounded, and every part is read once to
// its end, so that a crafted archive cannot lead the reader into unbounded work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "modules/procedure_log/application/backup/error.h"
#include "result/result.h"

namespace procedure_log::application::backup::guard {

struct Limits {
  std::uint64_t file_bytes = 67'108'864;
  std::size_t parts = 256;
  // One budget for all the parts together.
  std::uint64_t expanded_bytes = 268'435'456;
  std::uint64_t unique_texts = 1'000'000;
};

// Parts are read in steps of this many bytes.
inline constexpr std::size_t kReadBuffer = 8'192;

// Fails with the not-valid-backup error and one of: "the file is too large", "not a
// workbook", "too many parts", "unreadable part", "damaged texts", "too many texts",
// "the content is too large or damaged".
[[nodiscard]] result::Result<void, BackupError> check_within(std::span<const std::uint8_t> bytes,
                                                             const Limits& limits = {});

}  // namespace procedure_log::application::backup::guard
