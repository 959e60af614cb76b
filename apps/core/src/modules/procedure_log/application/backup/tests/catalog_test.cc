// The import's catalog: rows of "catalog", first id and first key winning, acts resolved
// after every row, items created from references, and the errors of each column.
#include "modules/procedure_log/application/backup/workbook/read/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modules/procedure_log/application/backup/workbook/format.h"
#include "testing/result_matchers.h"

namespace procedure_log::application::backup {
namespace {

using domain::catalog::CatalogItem;
using domain::catalog::CatalogKind;
using domain::catalog::TagColor;
using testing_support::IsError;
using testing_support::IsOk;
using testing_support::IsOkAnd;

// Feeds rows built in memory to a Catalog and checks the items it holds, the ids it resolves and
// the errors it reports. The clock stamp and the source of new ids are injected, so an item that
// took either one is recognisable by its value. Expected ids of items created without one are
// recomputed through the domain's own deterministic id. A Catalog keeps growing as references are
// resolved, so the item counts and positions checked in a test depend on the order of the calls
// before them.
const auto kStamp = *calendar::UtcDateTime::parse_rfc3339("2024-05-01T08:00:00Z");
const auto kFresh = *uuid::Uuid::parse("00000000-0000-7000-8000-000000000001");

// Catalog rows from maps of column to text, numbered from 2.
std::vector<Row> catalog_rows(const std::vector<std::map<std::string, std::string>>& cells) {
  // The rows share one column list, and each row keeps it alive through the shared pointer.
  auto names = std::make_shared<TableColumns>();
  names->sheet = "catalog";
  names->names.assign(format::kCatalogColumns.begin(), format::kCatalogColumns.end());
  std::vector<Row> rows;
  // Row 1 is the header in a sheet, so the first data row reports itself as row 2 in errors.
  std::uint32_t number = 2;
  for (const auto& row_cells : cells) {
    Row row(names, number++);
    for (const auto& [column, text] : row_cells) {
      // Column keys must be spelled as in kCatalogColumns: an unknown one would give the index
      // just past the last column.
      const auto at = std::find(names->names.begin(), names->names.end(), column);
      row.set(static_cast<std::size_t>(at - names->names.begin()), Value::text(text));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Catalog empty_catalog() {
  // The source returns the same id on each call, so a test can tell one fresh item apart but not
  // two.
  return Catalog(kStamp, [] { return kFresh; });
}

uuid::Uuid derived(CatalogKind kind, std::string_view label, std::optional<std::string_view> code = {}) {
  // The result is dereferenced unchecked, so the label and code must be ones the domain accepts.
  return domain::catalog::CatalogValue::create(kind, label, code)->deterministic_id();
}

constexpr const char* kA = "0190a4b2-7c3d-7e4f-8a1b-2c3d4e5f6001";
constexpr const char* kB = "0190a4b2-7c3d-7e4f-8a1b-2c3d4e5f6002";

TEST(BackupCatalog, ReadsRowsFirstIdAndFirstKeyWin) {
  Catalog catalog = empty_catalog();
  ASSERT_THAT(catalog.read(catalog_rows({
                  {{"id", kA}, {"kind", "tag"}, {"label", "Été"}, {"color", " teal "},
                   {"archived", "true"}, {"created_at", "2023-01-02T03:04:05Z"}},
                  {{"id", kA}, {"kind", "pathology"}, {"label", "hidden by the first id"}},
                  {{"id", kB}, {"kind", "tag"}, {"label", "ete"}},
                  {{"kind", "laboratory"}, {"label", "Lab"}, {"color", "red"}},
                  {{"kind", "codification"}, {"label", "Knee"}},
                  {{"kind", "codification"}, {"code", " qzfa001 "}},
              })),
              IsOk());
  const auto& items = catalog.items();
  // Six rows leave five items. The second repeats the id of the first and is dropped although its
  // kind differs, while "ete" folds like "Été" but has its own id and stays.
  ASSERT_EQ(items.size(), 5U);
  EXPECT_EQ(items[0].label, "Été");
  EXPECT_EQ(items[0].color, TagColor::teal);
  EXPECT_TRUE(items[0].archived);
  EXPECT_EQ(items[0].created_at, *calendar::UtcDateTime::parse_rfc3339("2023-01-02T03:04:05Z"));
  EXPECT_EQ(items[1].id, *uuid::Uuid::parse(kB));
  // A valid colour on a laboratory is dropped; a missing id is derived; no date takes the stamp.
  EXPECT_EQ(items[2].color, std::nullopt);
  EXPECT_EQ(items[2].id, derived(CatalogKind::laboratory, "Lab"));
  EXPECT_EQ(items[2].created_at, kStamp);
  // A codification without code takes its label as code; one with a code only has no label.
  EXPECT_EQ(items[3].code, "KNEE");
  // The code was written as " qzfa001 ", so it has been trimmed and put in capitals.
  EXPECT_EQ(items[4].code, "QZFA001");
  EXPECT_EQ(items[4].label, "");

  // The first of the two tags folding alike is the one found by label.
  EXPECT_THAT(catalog.resolve(CatalogKind::tag, "ETE", {}), IsOkAnd(*uuid::Uuid::parse(kA)));
  EXPECT_THAT(catalog.resolve(CatalogKind::codification, "qzfa001", "ignored"), IsOkAnd(items[4].id));
  // Both lookups above found existing items, so neither added one.
  EXPECT_EQ(catalog.items().size(), 5U);
}

TEST(BackupCatalog, SurgeryTypeActsResolveAfterEveryRow) {
  Catalog catalog = empty_catalog();
  // The surgery type names NFKA008 one row before the codification that defines it, and ZZZZ999,
  // which no row defines.
  ASSERT_THAT(catalog.read(catalog_rows({
                  {{"id", kA}, {"kind", "surgery_type"}, {"label", "Knee"}, {"acts", "NFKA008\nZZZZ999\nNFKA008"}},
                  {{"id", kB}, {"kind", "codification"}, {"label", "Prosthesis"}, {"code", "NFKA008"}},
              })),
              IsOk());
  const auto& items = catalog.items();
  ASSERT_EQ(items.size(), 3U);
  const uuid::Uuid created = derived(CatalogKind::codification, "", "ZZZZ999");
  // The order and the repeat of the cell are kept: NFKA008, ZZZZ999, NFKA008 become the id of kB,
  // the created item, then kB again. The created item comes last in the list, after those of the
  // rows.
  EXPECT_EQ(items[0].act_ids, (std::vector<uuid::Uuid>{*uuid::Uuid::parse(kB), created, *uuid::Uuid::parse(kB)}));
  EXPECT_EQ(items[2].id, created);
  EXPECT_EQ(items[2].label, "");
  EXPECT_EQ(items[2].created_at, kStamp);
}

TEST(BackupCatalog, RowErrors) {
  const std::string long_label(201, 'x');
  // Each case is a lone row, hence row 2 in every message. Kinds are matched with their case, so
  // "Tag" fails. An unknown colour is an error even on a pathology, where a known one would merely
  // be dropped.
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
      {{{"kind", "Tag"}, {"label", "a"}}, "catalog row 2: kind"},
      {{{"label", "a"}}, "catalog row 2: kind"},
      {{{"kind", "tag"}}, "catalog row 2: the label is required"},
      {{{"kind", "tag"}, {"label", long_label}}, "catalog row 2: the label is too long"},
      {{{"kind", "codification"}}, "catalog row 2: the act code is required"},
      {{{"kind", "tag"}, {"label", "a"}, {"id", "nope"}}, "catalog row 2: id"},
      {{{"kind", "laboratory"}, {"label", "a"}, {"acts", "NFKA008"}}, "catalog row 2: acts"},
      {{{"kind", "surgery_type"}, {"label", "a"}, {"acts", std::string(30, 'A')}}, "catalog row 2: acts"},
      {{{"kind", "tag"}, {"label", "a"}, {"color", "crimson"}}, "catalog row 2: color"},
      {{{"kind", "pathology"}, {"label", "a"}, {"color", "crimson"}}, "catalog row 2: color"},
      {{{"kind", "tag"}, {"label", "a"}, {"archived", "yes"}}, "catalog row 2: archived"},
      {{{"kind", "tag"}, {"label", "a"}, {"created_at", "2024"}}, "catalog row 2: created_at"},
  };
  for (const auto& [cells, detail] : cases) {
    // A new catalog for each case keeps an item of one case from hiding the error of the next.
    Catalog catalog = empty_catalog();
    EXPECT_THAT(catalog.read(catalog_rows({cells})), IsError(BackupError::invalid(detail))) << detail;
  }
}

TEST(BackupCatalog, ReferencesCreateMissingItems) {
  Catalog catalog = empty_catalog();
  // An item holding the derived id of "Knee" under another key forces a fresh id.
  CatalogItem squatter;
  squatter.id = derived(CatalogKind::pathology, "Knee");
  squatter.kind = CatalogKind::tag;
  squatter.label = "squatter";
  // The squatter takes position 0, so the items created below start at position 1.
  catalog.add(squatter);

  // The sheet name and row number given here are what the laboratory error has to quote.
  auto names = std::make_shared<TableColumns>(TableColumns{"procedures", {"tags", "pathologies", "laboratory"}});
  Row row(names, 7);
  // Split into lines, trimmed and with the blank one skipped, this gives Urgent, urgent and Autre:
  // three references but only two items, as the first two fold alike.
  row.set(0, Value::text("Urgent\n urgent \n\nAutre"));
  row.set(1, Value::text("Knee"));
  row.set(2, Value::text(std::string(201, 'x')));
  const auto urgent = derived(CatalogKind::tag, "Urgent");
  EXPECT_THAT(catalog.references(row, "tags", CatalogKind::tag),
              IsOkAnd(std::vector<uuid::Uuid>{urgent, urgent, derived(CatalogKind::tag, "Autre")}));
  EXPECT_THAT(catalog.references(row, "pathologies", CatalogKind::pathology), IsOkAnd(std::vector<uuid::Uuid>{kFresh}));
  EXPECT_THAT(catalog.references(row, "laboratory", CatalogKind::laboratory),
              IsError(BackupError::invalid("procedures row 7: laboratory")));
  // The squatter, Urgent, Autre and Knee make four; the laboratory whose label was refused left
  // nothing behind.
  ASSERT_EQ(catalog.items().size(), 4U);
  EXPECT_EQ(catalog.items()[1].created_at, kStamp);

  // A codification label too long to keep is dropped, the code still resolves.
  auto act = catalog.resolve(CatalogKind::codification, "nfka008", std::string(1001, 'y'));
  ASSERT_THAT(act, IsOk());
  EXPECT_EQ(catalog.items().back().code, "NFKA008");
  EXPECT_EQ(catalog.items().back().label, "");
}

}  // namespace
}  // namespace procedure_log::application::backup
