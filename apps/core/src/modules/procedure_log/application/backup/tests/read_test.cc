// The workbook reader: a written backup reads back equal, the checks of the "backup"
// sheet in order, and the entity rows' cases, each in a workbook built for it.
#include "modules/procedure_log/application/backup/workbook/read/read.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "modules/procedure_log/application/backup/tests/backup_fixture.h"
#include "modules/procedure_log/application/backup/workbook/read/rows.h"
#include "modules/procedure_log/application/backup/workbook/write.h"
#include "testing/result_matchers.h"
#include "xlsx/writer.h"

namespace procedure_log::application::backup {
namespace {

using namespace fixture;
using testing_support::IsError;
using testing_support::IsOk;
using Bytes = std::vector<std::uint8_t>;
using Grid = std::vector<std::vector<std::string>>;

// The third part is seconds into the day, so this is noon. The reader gets it as the current time,
// and the tests expect it wherever a workbook gives no creation time.
const calendar::UtcDateTime kNow = at(2025, 6, 1, 12 * 3600);

// A workbook of text cells; the first row of each sheet is its header, "" leaves a cell out.
Bytes grid_book(const std::vector<std::pair<std::string, Grid>>& sheets) {
  // Indexes are 0-based here while the reader's errors count from 1 with the header included, so
  // grid[1] is what a message calls "row 2".
  spreadsheet::Workbook book;
  for (const auto& [name, grid] : sheets) {
    auto ws = book.add_worksheet(name);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and can't be used in
    // a function that returns one.
    EXPECT_THAT(ws, IsOk());
    for (std::uint32_t r = 0; r < grid.size(); ++r) {
      for (std::uint32_t c = 0; c < grid[r].size(); ++c) {
        // An empty string writes no cell at all, so the reader meets a missing cell and not an
        // empty text. A blank text such as "   " is still written.
        if (!grid[r][c].empty()) (*ws)->write_string(r, c, grid[r][c]);
      }
    }
  }
  auto bytes = book.save();
  EXPECT_THAT(bytes, IsOk());
  return *bytes;
}

// The least the reader accepts: dropping the format gives "not a backup" and an empty version
// gives "unknown version". Tests aimed at other sheets put this in front, so that the "backup"
// sheet passes and their own rows decide the result.
const Grid kMeta = {{"key", "value"}, {"format", "tallis_backup"}, {"version", "1"}};

// The expected reading of a snapshot: contents as the register normalises them.
BackupSnapshot normalised(BackupSnapshot s) {
  // The parameter is a copy, so moving each content out and back leaves the caller's snapshot as
  // it was.
  for (auto& e : s.entries) e.content = std::move(e.content).normalized();
  for (auto& t : s.templates) {
    // Template content is normalised by way of a procedure: convert it, normalise that, then
    // convert back. Templates are thus held to the same rules as entries.
    t.content = domain::templates::TemplateContent::from_procedure(t.content.to_procedure({}).normalized());
  }
  return s;
}

// The snapshot is written as it stands and only the expectation is normalised, so the trip through
// the workbook has to produce normalised contents itself.
TEST(BackupReader, WrittenBackupReadsBackEqual) {
  BackupSnapshot s = rich();
  // Every codification the register holds has a code.
  s.catalog[4].code = "ZZZZ001";
  // Long enough to continue in "text_parts" twice.
  s.entries[0].content.clinical.notes = std::string(40'000, 'a') + "é" + std::string(40'000, 'b');
  // A sparse entry beside the full one: most of its cells stay empty and must come back as absent
  // values. It is appended last, and the comparison also fixes the order of the entries.
  auto second = entry(2, day(2023, 1, 1));
  second.content.patient_last_name = "Durand";
  s.entries.push_back(second);
  auto bytes = write::write(s);
  ASSERT_THAT(bytes, IsOk());
  auto read = read::read(*bytes, kNow);
  ASSERT_THAT(read, IsOk());
  const BackupSnapshot expected = normalised(s);
  // The parts are compared first so that a failure names the one that differs. The whole
  // comparison at the end covers the remaining fields, such as the payment delay and the favorite
  // chapters.
  EXPECT_EQ(read->created_at, expected.created_at);
  EXPECT_EQ(read->catalog, expected.catalog);
  EXPECT_EQ(read->entries, expected.entries);
  EXPECT_EQ(read->templates, expected.templates);
  EXPECT_EQ(*read, expected);

  // Read twice, the same: no fresh ids were needed.
  EXPECT_EQ(*read::read(*bytes, kNow), *read);
}

TEST(BackupReader, MetaChecksInOrder) {
  // A version above the known one has its own error kind, apart from an invalid file. Version 0 is
  // below the range and stays a plain invalid backup.
  const auto newer = BackupError::of(BackupError::Kind::NewerVersion);
  // Each case pairs a sheet with its error, or with none when it must be accepted. The format is
  // checked before the version: "other" with version 2 reports "not a backup", not a newer
  // version. An empty version is "unknown version", but "abc" fails as a cell, in row 3 counting
  // the header. Keys and values are trimmed, yet the format's case must match. The delay runs from
  // 0 to 365 days. Chapters are not split at commas, and 4294967296 is one more than 32 unsigned
  // bits can hold.
  const std::vector<std::pair<Grid, std::optional<BackupError>>> cases = {
      {{{"key", "value"}, {" format ", " tallis_backup "}, {"version", "1"}, {"payment_delay_days", "365"}}, {}},
      {{{"key", "value"}, {"format", "TALLIS_BACKUP"}, {"version", "1"}}, read::invalid("not a backup")},
      {{{"key", "value"}, {"format", "other"}, {"version", "2"}}, read::invalid("not a backup")},
      {{{"key", "value"}, {"version", "1"}}, read::invalid("not a backup")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "2"}}, newer},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "0"}}, read::invalid("unknown version")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", ""}}, read::invalid("unknown version")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "abc"}}, read::invalid("backup row 3: value")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "1"}, {"created_at", "x"}},
       read::invalid("backup row 4: value")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "1"}, {"billing_profile", "x"}},
       read::invalid("billing profile")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "1"}, {"redevance", "x"}},
       read::invalid("redevance")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "1"}, {"optam_engagement", "x"}},
       read::invalid("optam engagement")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "1"}, {"payment_delay_days", "366"}},
       read::invalid("payment delay")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "1"}, {"payment_delay_days", "-1"}},
       read::invalid("payment delay")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "1"}, {"favorite_chapters", "12,3"}},
       read::invalid("favorite chapters")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "1"}, {"favorite_chapters", "-3"}},
       read::invalid("favorite chapters")},
      {{{"key", "value"}, {"format", "tallis_backup"}, {"version", "1"}, {"favorite_chapters", "4294967296"}},
       read::invalid("favorite chapters")},
  };
  for (const auto& [grid, error] : cases) {
    // The workbook has no sheet but "backup", so the accepted case also shows that the entity
    // sheets may all be absent.
    auto read = read::read(grid_book({{"backup", grid}}), kNow);
    if (error) {
      EXPECT_THAT(read, IsError(*error)) << ::testing::PrintToString(grid);
    } else {
      EXPECT_THAT(read, IsOk()) << ::testing::PrintToString(grid);
    }
  }
  // The right rows under the wrong sheet name are refused, since the sheet is found by its name
  // and not by its contents.
  EXPECT_THAT(read::read(grid_book({{"catalog", kMeta}}), kNow), IsError(read::invalid("not a backup")));
  // These four bytes are the signature that opens a ZIP archive, with no archive behind them.
  // Looking like a ZIP at the start is not enough to be read as a workbook.
  EXPECT_THAT(read::read(Bytes{'P', 'K', 3, 4}, kNow), IsError(read::invalid("not a workbook")));

  // The chapters are split at any run of spaces or tabs and may carry a plus sign: " 12  3\t+12 "
  // gives 12, 3 and 12, which end up as 3 and 12, once each.
  auto minimal = read::read(grid_book({{"backup", Grid{{"key", "value"},
                                                       {"format", "tallis_backup"},
                                                       {"version", "1"},
                                                       {"favorite_chapters", " 12  3\t+12 "},
                                                       {"payment_delay_days", "0"}}}}),
                            kNow);
  ASSERT_THAT(minimal, IsOk());
  // Everything not set below keeps its default, so the comparison shows that absent keys and
  // sheets change nothing. Only the creation time has a fallback, the time passed to the reader.
  BackupSnapshot empty;
  empty.created_at = kNow;
  empty.favorite_chapters = {3, 12};
  empty.payment_delay_days = 0;
  EXPECT_EQ(*minimal, empty);
}

// The columns of "procedures" that a sheet may not leave out, then `extra` pairs.
Grid procedures_with(const std::vector<std::vector<std::pair<std::string, std::string>>>& rows) {
  // The header is always written in full, even for columns no row fills, so that a case fails on
  // its cell and not on a missing column.
  Grid grid = {{"id", "surgery_date", "patient_last_name", "patient_first_name", "patient_birth_date", "pathologies",
                "laterality", "surgery_types", "laboratory", "over_fee", "notes", "estimate_given", "settled",
                "dismissed_suggestions", "post_op_outcome", "follow_up_notes", "satisfaction", "created_at",
                "updated_at", "tags", "emergency", "beneficiary", "duration_minutes", "adverse_event",
                "adverse_event_type", "adverse_event_severity"}};
  for (const auto& cells : rows) {
    // One empty string per column; those no pair fills are later left out of the sheet.
    std::vector<std::string> line(grid[0].size());
    for (const auto& [column, text] : cells) {
      // The cell goes where its name stands in the header, "surgery_date" at index 1 for example.
      // The name must be one of the header's, since a miss gives an index past the end of the
      // line. If a column is given twice, the later text wins.
      line[static_cast<std::size_t>(std::find(grid[0].begin(), grid[0].end(), column) - grid[0].begin())] = text;
    }
    grid.push_back(std::move(line));
  }
  return grid;
}

// Both ids are well-formed and differ only in the last digit. The second is the owner of an act
// without an entry, and the id of the blank template.
const std::string kE1 = "0190a4b2-7c3d-7e4f-8a1b-2c3d4e5f6001";
const std::string kE2 = "0190a4b2-7c3d-7e4f-8a1b-2c3d4e5f6002";
// Act rows are written by position against this header, so a change to its order means changing
// each act row in the tests below.
const Grid kActHeader = {{"procedure_id", "position", "code", "label", "activity", "phase", "modifiers",
                          "association", "side"}};

TEST(BackupReader, EntriesWithoutCatalogActsAndPayments) {
  Grid acts = kActHeader;
  // The rows are deliberately out of order, 2, none, 1, so the result shows sorting by position
  // and not sheet order.
  acts.push_back({kE1, "2", "NEKA020", "Hanche", "", "", "F J f", "", ""});
  acts.push_back({kE1, "", "QZFA001", "", "", "", "", "", "left"});
  // The lower-case code finds the item already made for NEKA020. The label stays "Hanche", from
  // the first row in the sheet, although this act has the lower position.
  acts.push_back({kE1, "1", "neka020", "other label", "1", "0", "", "2", ""});
  acts.push_back({kE2, "1", "NEKA020", "", "", "", "", "", ""});  // no such entry: dropped
  // The payment has no id, so the reader must make one, and its amount uses a decimal comma.
  const Grid payments = {{"procedure_id", "payment_id", "date", "reference", "amount", "kind"},
                         {kE1, "", "2024-03-02", "", "12,50", "ccam"}};
  // The second row repeats the id, and its date could not be parsed. The read still succeeds, so a
  // repeated entry is dropped before its other cells are looked at. The duration of 1440 minutes
  // is the highest accepted.
  const Grid entries = procedures_with({
      {{"id", kE1}, {"surgery_date", "2024-03-01"}, {"patient_last_name", "Martin"}, {"tags", "Urgent\nurgent"},
       {"laboratory", "Labo A\nLabo B"}, {"surgery_types", "Genou\nGenou"}, {"duration_minutes", "1440"}},
      {{"id", kE1}, {"surgery_date", "not read"}},
  });
  auto read = read::read(grid_book({{"backup", kMeta}, {"procedures", entries}, {"procedure_acts", acts},
                                    {"procedure_payments", payments}}),
                         kNow);
  ASSERT_THAT(read, IsOk());
  ASSERT_EQ(read->entries.size(), 1U);
  const auto& entry = read->entries[0];
  EXPECT_EQ(entry.created_at, kNow);
  EXPECT_EQ(entry.updated_at, kNow);
  const auto& c = entry.content;
  ASSERT_EQ(c.billing.acts.size(), 3U);
  // Position 1, 2, then the act without one; one codification item per code.
  EXPECT_EQ(c.billing.acts[0].catalog_id, c.billing.acts[1].catalog_id);
  EXPECT_EQ(c.billing.acts[0].coding.activity->value(), 1);
  // "F J f" loses its spaces, is put in upper case and keeps each modifier once, which leaves
  // "FJ".
  EXPECT_EQ(domain::billing::ModifierCode::join(c.billing.acts[1].coding.modifiers), "FJ");
  EXPECT_EQ(c.billing.acts[2].coding.side, domain::values::LimbSide::left);
  ASSERT_EQ(c.payment.payments.size(), 1U);
  EXPECT_EQ(c.payment.payments[0].amount_cents, 1250);
  // An id made by the reader is a version 7 UUID.
  EXPECT_EQ(c.payment.payments[0].id.version(), 7U);
  EXPECT_EQ(c.tag_ids.size(), 1U);  // the same tag twice, normalised to once
  EXPECT_EQ(c.clinical.duration->minutes(), 1440);

  // Created in order of first mention: Urgent, Genou, Labo A, Labo B, then the codes.
  std::vector<std::string> labels;
  for (const auto& item : read->catalog) labels.push_back(item.display());
  // Coded items come ahead of plain labels in the catalogue. An item shows as code and label, or
  // as the code alone when it has no label, as QZFA001 does.
  EXPECT_EQ(labels, (std::vector<std::string>{"NEKA020 — Hanche", "QZFA001", "Urgent", "Genou", "Labo A", "Labo B"}));
  for (const auto& item : read->catalog) EXPECT_EQ(item.created_at, kNow);
  // Index 4 is "Labo A". An entry has one laboratory, so the first line of the cell is used, while
  // "Labo B" still gets its catalogue item.
  EXPECT_EQ(c.clinical.laboratory_id, read->catalog[4].id);
}

TEST(BackupReader, EntityRowErrors) {
  const auto base = std::vector<std::pair<std::string, std::string>>{
      {"id", kE1}, {"surgery_date", "2024-03-01"}, {"patient_last_name", "Martin"}};
  // Each case starts from its own copy of the base row, so exactly one added cell is at fault.
  const auto with = [&](std::string column, std::string value) {
    auto cells = base;
    cells.emplace_back(std::move(column), std::move(value));
    return cells;
  };
  // A cell that can't be read is reported by its column. The last case differs: 1899-12-31 is a
  // well-formed date, so the cell passes and the domain's own text about the range is reported
  // instead.
  const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>> entry_cases = {
      {{{"surgery_date", "2024-03-01"}}, "procedures row 2: id"},
      {{{"id", kE1}}, "procedures row 2: surgery_date"},
      {with("duration_minutes", "0"), "procedures row 2: duration_minutes"},
      {with("duration_minutes", "1441"), "procedures row 2: duration_minutes"},
      {with("beneficiary", "cmu"), "procedures row 2: beneficiary"},
      {with("satisfaction", "happy"), "procedures row 2: satisfaction"},
      {with("tags", std::string(201, 'x')), "procedures row 2: tags"},
      {{{"id", kE1}, {"surgery_date", "1899-12-31"}}, "procedures row 2: the date is out of the supported range"},
  };
  for (const auto& [cells, detail] : entry_cases) {
    auto read = read::read(grid_book({{"backup", kMeta}, {"procedures", procedures_with({cells})}}), kNow);
    EXPECT_THAT(read, IsError(read::invalid(detail))) << detail;
  }

  // Faults in a single cell are reported against the act's row. Nine modifiers are each well
  // formed and pass there; they are refused only when the entry is checked as a whole, so the
  // message names the row in "procedures".
  const std::vector<std::pair<std::vector<std::string>, std::string>> act_cases = {
      {{kE1, "", "NEKA020", "", "0", "", "", "", ""}, "procedure_acts row 2: activity"},
      {{kE1, "", "NEKA020", "", "", "10", "", "", ""}, "procedure_acts row 2: phase"},
      {{kE1, "", "NEKA020", "", "", "", "", "6", ""}, "procedure_acts row 2: association"},
      {{kE1, "", "NEKA020", "", "", "", "F-", "", ""}, "procedure_acts row 2: modifiers"},
      {{kE1, "", "NEKA020", "", "", "", "", "", "both"}, "procedure_acts row 2: side"},
      {{kE1, "", "", "", "", "", "", "", ""}, "procedure_acts row 2: code"},
      {{kE1, "", std::string(30, 'A'), "", "", "", "", "", ""}, "procedure_acts row 2: code"},
      {{kE1, "", "NEKA020", "", "", "", "ABCDEFGHI", "", ""},
       "procedures row 2: the activity, phase, modifier or association code is invalid"},
  };
  for (const auto& [act, detail] : act_cases) {
    Grid acts = kActHeader;
    acts.push_back(act);
    auto read = read::read(
        grid_book({{"backup", kMeta}, {"procedures", procedures_with({base})}, {"procedure_acts", acts}}), kNow);
    EXPECT_THAT(read, IsError(read::invalid(detail))) << detail;
  }

  // Zero is a readable amount, so the payment row passes and the rule on payments refuses it under
  // the entry's row.
  const Grid zero_payment = {{"procedure_id", "payment_id", "date", "reference", "amount", "kind"},
                             {kE1, "", "2024-03-02", "", "0", ""}};
  EXPECT_THAT(read::read(grid_book({{"backup", kMeta}, {"procedures", procedures_with({base})},
                                    {"procedure_payments", zero_payment}}),
                         kNow),
              IsError(read::invalid("procedures row 2: a payment needs an amount above 0, a unique id and a "
                                    "reference of at most 80 characters")));

  // The name is three spaces, which is written as a cell, so this tests a name that is blank after
  // trimming and not one that is missing.
  const Grid blank_template = {{"id", "name", "tags", "pathologies", "laterality", "surgery_types", "surgery_sides",
                                "laboratory", "over_fee", "created_at"},
                               {kE2, "   ", "", "", "", "", "", "", "", ""}};
  EXPECT_THAT(read::read(grid_book({{"backup", kMeta}, {"templates", blank_template}}), kNow),
              IsError(read::invalid("templates row 2: name")));
}

}  // namespace
}  // namespace procedure_log::application::backup
