// A backup file as the import first meets it: the guard (under smaller limits, so that
// a run stays quick), then, when it passes, every sheet of the format read as a table
// and the whole file read as a backup. Any input either reads or fails with an error; a
// backup that reads is planned against a fixed register, and the plan only adds items
// under identifiers of its own and refers only to items the register would then hold.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "modules/procedure_log/application/backup/import.h"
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
  auto snapshot = backup::read::read(bytes, calendar::UtcDateTime());
  if (!snapshot) return 0;
  static const backup::LocalData local = [] {
    backup::LocalData made;
    for (std::uint8_t n = 1; n <= 3; ++n) {
      procedure_log::domain::catalog::CatalogItem item;
      uuid::Uuid::Bytes id{};
      id[15] = n;
      item.id = uuid::Uuid(id);
      item.kind = n == 3 ? procedure_log::domain::catalog::CatalogKind::codification
                         : procedure_log::domain::catalog::CatalogKind::pathology;
      item.label = n == 1 ? "Arthrose" : "Lombalgie";
      if (n == 3) item.code = "NEKA020";
      item.archived = n == 2;
      made.catalog.push_back(item);
    }
    made.favorite_chapters = {1, 3};
    made.has_billing_profile = true;
    return made;
  }();
  // Fresh ids that never repeat, without randomness.
  const auto planned = backup::plan(*snapshot, local, [] {
    static std::uint64_t counter = 0;
    uuid::Uuid::Bytes id{0xAB};
    ++counter;
    for (int i = 0; i < 8; ++i) id[8 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    return uuid::Uuid(id);
  });
  backup::IdSet held;
  for (const auto& item : local.catalog) held.insert(item.id);
  for (const auto& item : planned.catalog) {
    if (!held.insert(item.id).second) std::abort();
  }
  for (const auto& item : planned.catalog) {
    for (const auto& act : item.act_ids) {
      if (!held.contains(act)) std::abort();
    }
  }
  for (const auto& entry : planned.entries) {
    for (const auto& ref : entry.content.references()) {
      if (!held.contains(ref)) std::abort();
    }
  }
  if (planned.entries.size() + planned.skipped != snapshot->entries.size() ||
      planned.catalog.size() > snapshot->catalog.size() || planned.billing_profile) {
    std::abort();
  }
  return 0;
}
