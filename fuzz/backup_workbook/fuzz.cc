// A backup file as the import first meets it: the guard (under smaller limits, so that
// a run stays quick), then, when it passes, every sheet of the format read as a table
// and the whole file read as a backup. Any input either reads or fails with an error.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "modules/procedure_log/application/backup/workbook/format.h"
#include "modules/procedure_log/application/backup/workbook/guard.h"
#include "modules/procedure_log/application/backup/workbook/read/read.h"
#include "modules/procedure_log/application/backup/workbook/table.h"
#include "xlsx/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace backup = procedure_log::application::backup;
  const std::span<const std::uint8_t> bytes(data, size);
  backup::guard::Limits limits;
  limits.expanded_bytes = 8u << 20;
  limits.unique_texts = 10'000;
  if (!backup::guard::check_within(bytes, limits)) return 0;
  auto book = spreadsheet::WorkbookReader::open(bytes, {.shared_strings = 10'000, .part_bytes = 8u << 20});
  if (!book) return 0;
  for (const auto sheet : backup::format::kSheets) {
    auto rows = backup::read::table(*book, sheet, backup::format::columns_of(sheet));
    if (!rows || !*rows) continue;
    for (const auto& row : **rows) {
      if (row.number() < 2 || row.columns().size() != backup::format::columns_of(sheet).size()) std::abort();
      for (std::size_t i = 0; i < row.columns().size(); ++i) (void)row.value(i).kind();
    }
  }
  // Within the smaller limits above, so within the reader's own.
  (void)backup::read::read(bytes, calendar::UtcDateTime());
  return 0;
}
