// The backup writer: a rich workbook read by an independent reader, the format's edge
// cases read back through the sheet tables, and texts of every character class.
#include "modules/procedure_log/application/backup/workbook/write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "modules/procedure_log/application/backup/tests/backup_fixture.h"
#include "testing/result_matchers.h"
#include "testing/temp_folder.h"

namespace procedure_log::application::backup {
namespace {

using namespace fixture;
using domain::catalog::TagColor;
using testing_support::IsOk;

// Builds long texts from multi-byte characters, which std::string(n, c) cannot do because it
// repeats a single byte.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

Value text(std::string s) { return Value::text(std::move(s)); }


// Writes the rich snapshot, has openpyxl load the file in a separate Python process, and compares
// the tab-separated dump with the expected cells. Since no project code does the reading, an error
// shared by the writer and the project's own reader cannot hide here.
TEST(BackupWriter, RichWorkbookReadByAnIndependentReader) {
  constexpr const char* kPython = "/usr/bin/python3";
  // The path is tested first, so the import is tried only where the interpreter exists. A failed
  // import gives a non-zero status, and the test is then skipped rather than failed.
  if (!std::filesystem::exists(kPython) ||
      testing_support::run_command(std::string(kPython) + " -c 'import openpyxl' 2>/dev/null").status != 0) {
    GTEST_SKIP() << "python3-openpyxl is not installed";
  }
  auto bytes = write::write(rich());
  ASSERT_THAT(bytes, IsOk());
  testing_support::TempFolder folder;
  const auto file = folder.write("backup.xlsx", *bytes);
  // The script tags each line SST, S, DATE or C. It opens the shared-strings part straight from
  // the zip, because openpyxl hands out resolved cell values and would not show a duplicated text.
  // json.dumps escapes line feeds and tabs inside a value, so a cell stays on one line and the
  // split at tabs below holds.
  const auto script = folder.write("dump.py", R"(
import json, sys, zipfile, openpyxl
import xml.etree.ElementTree as ET
wb = openpyxl.load_workbook(sys.argv[1])
main = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
sst = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read("xl/sharedStrings.xml"))
texts = ["".join(t.text or "" for t in si.iter(main + "t")) for si in sst.findall(main + "si")]
print("SST\t" + str(len(texts)) + "\t" + str(len(set(texts))))
for ws in wb.worksheets:
    print("S\t" + ws.title + "\t" + str(ws.auto_filter.ref))
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            if c.is_date:
                print("DATE\t" + ws.title + "!" + c.coordinate)
            print("C\t" + ws.title + "!" + c.coordinate + "\t" + c.data_type + "\t" +
                  json.dumps(c.value, ensure_ascii=False) + "\t" + c.number_format)
)");
  // The dump keeps accents and the euro sign unescaped, so Python's output is forced to UTF-8;
  // under another locale the printing could fail or give other bytes than the literals below.
  const auto dump = testing_support::run_command("PYTHONIOENCODING=utf-8 " + std::string(kPython) + " " +
                                                 testing_support::shell_quote(script.string()) + " " +
                                                 testing_support::shell_quote(file.string()));
  ASSERT_EQ(dump.status, 0) << dump.out;

  std::vector<std::string> sheets;
  std::map<std::string, std::string> cells;  // "sheet!A1" -> "type value format"
  std::vector<std::string> shared;           // texts in the shared-strings part, distinct ones
  std::istringstream lines(dump.out);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 can only match at the start, so this tests for the prefix "DATE".
    // Dates are written as ISO text, and a cell that openpyxl takes for a date breaks that rule.
    ASSERT_NE(line.rfind("DATE", 0), 0u) << "a date cell: " << line;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (f[0] == "SST") shared = {f[1], f[2]};
    if (f[0] == "S") sheets.push_back(f[1] + " " + f[2]);
    // For example, the fields C, backup!B3, n, 1, General become cells["backup!B3"] = "n 1
    // General". An empty last field yields no element from getline, hence the size test before
    // f[4].
    if (f[0] == "C") cells[f[1]] = f[2] + " " + f[3] + " " + (f.size() > 4 ? f[4] : "");
  }
  // The texts live in the shared-strings part, each once (the header "id" alone is on four sheets).
  ASSERT_EQ(shared.size(), 2u);
  // The lower bound keeps the equality below from passing on an empty or nearly empty table.
  EXPECT_GT(std::stoi(shared[0]), 50);
  EXPECT_EQ(shared[0], shared[1]);
  // The ranges are the auto-filter's and take in the header row: "backup A1:B9" is the header plus
  // eight keys, and column AE is the 31st, the width of kProcedureColumns. "text_parts" is not
  // listed because no text here outgrows its cell.
  EXPECT_THAT(sheets, ::testing::ElementsAre("backup A1:B9", "catalog A1:H8", "procedures A1:AE2",
                                             "procedure_acts A1:I3", "procedure_payments A1:F3", "templates A1:J2",
                                             "template_acts A1:I2"));
  // Each value is the type (s text, n number, b boolean), the value as JSON, then the number
  // format. A line feed inside a cell therefore appears as a backslash and an n, written "\\n"
  // here. Cell letters follow the column order in format.h: N is the 14th procedure column,
  // over_fee. Inserting a column shifts the letters after it.
  const std::map<std::string, std::string> expected = {
      {"backup!A1", "s \"key\" General"},
      {"backup!B1", "s \"value\" General"},
      {"backup!B2", "s \"tallis_backup\" General"},
      {"backup!B3", "n 1 General"},
      {"backup!B4", "s \"2024-03-01T09:05:07.250Z\" General"},
      {"backup!A5", "s \"billing_profile\" General"},
      {"backup!B5", "s \"surgery_obstetrics sector_2 optam\" General"},
      {"backup!A6", "s \"optam_engagement\" General"},
      {"backup!B6", "s \"2024-01-01:3000/5000\" General"},
      {"backup!A7", "s \"redevance\" General"},
      {"backup!B7", "s \"1000 2024-01-01:1200\" General"},
      {"backup!A8", "s \"payment_delay_days\" General"},
      {"backup!B8", "n 30 General"},
      {"backup!B9", "s \"3 12 101\" General"},
      {"catalog!H1", "s \"created_at\" General"},
      {"catalog!A3", "s \"" + id(2, 0xC0).to_string() + "\" General"},
      {"catalog!B3", "s \"surgery_type\" General"},
      {"catalog!C3", "s \"Prothèse de hanche\" General"},
      {"catalog!E3", "b false General"},
      {"catalog!F3", "s \"NEKA020\\nActe libre\" General"},
      {"catalog!H3", "s \"2024-01-02T01:00:00.005Z\" General"},
      {"catalog!D5", "s \"NEKA020\" General"},
      {"catalog!E7", "b true General"},
      {"catalog!G7", "s \"red\" General"},
      {"procedures!AE1", "s \"updated_at\" General"},
      {"procedures!B2", "s \"2024-02-29\" General"},
      {"procedures!D2", "s \"Léa\" General"},
      {"procedures!E2", "s \"1980-05-06\" General"},
      {"procedures!F2", "s \"female\" General"},
      {"procedures!G2", "s \"Urgent\" General"},
      {"procedures!H2", "s \"Arthrose\" General"},
      {"procedures!I2", "s \"bilateral\" General"},
      {"procedures!J2", "s \"Prothèse de hanche\\nProthèse de hanche\" General"},
      {"procedures!K2", "s \"left\\n-\" General"},
      {"procedures!L2", "s \"Labo Sud\" General"},
      {"procedures!M2", "n 95 General"},
      {"procedures!N2", "n 120.5 #,##0.00 \"€\""},
      {"procedures!O2", "s \"c2s\" General"},
      {"procedures!P2", "b true General"},
      {"procedures!Q2", "s \"free_fees\" General"},
      {"procedures!T2", "s \"NEKA020\\nQZFA001\" General"},
      {"procedures!U2", "s \"ligne 1\\nligne 2\" General"},
      {"procedures!W2", "s \"Infection\" General"},
      {"procedures!X2", "s \"minor\" General"},
      {"procedures!Y2", "s \"Fièvre\" General"},
      {"procedures!Z2", "s \"complications\" General"},
      {"procedures!AB2", "s \"satisfied\" General"},
      {"procedures!AC2", "s \"coding\\nfollow_up\" General"},
      {"procedures!AD2", "s \"2024-03-01T09:05:07.250Z\" General"},
      {"procedure_acts!A2", "s \"" + id(1, 0xE0).to_string() + "\" General"},
      {"procedure_acts!B2", "n 1 General"},
      {"procedure_acts!C2", "s \"NEKA020\" General"},
      {"procedure_acts!D2", "s \"Remplacement de l'articulation\" General"},
      {"procedure_acts!E2", "n 1 General"},
      {"procedure_acts!F2", "n 0 General"},
      {"procedure_acts!G2", "s \"JK\" General"},
      {"procedure_acts!H2", "n 2 General"},
      {"procedure_acts!I2", "s \"right\" General"},
      {"procedure_acts!B3", "n 2 General"},
      {"procedure_acts!C3", "s \"Acte libre\" General"},
      {"procedure_payments!B2", "s \"" + id(9, 0xA0).to_string() + "\" General"},
      {"procedure_payments!C2", "s \"2024-03-05\" General"},
      {"procedure_payments!D2", "s \"CHQ 12\" General"},
      {"procedure_payments!E2", "n 50 #,##0.00 \"€\""},
      {"procedure_payments!F2", "s \"ccam\" General"},
      {"procedure_payments!E3", "n 70.5 #,##0.00 \"€\""},
      {"templates!B2", "s \"Hanche\" General"},
      {"templates!F2", "s \"Prothèse de hanche\" General"},
      {"templates!I2", "n 50 #,##0.00 \"€\""},
      {"templates!J2", "s \"2023-12-31T00:00:00.000Z\" General"},
      {"template_acts!A1", "s \"template_id\" General"},
      {"template_acts!A2", "s \"" + id(1, 0x70).to_string() + "\" General"},
  };
  // Only the listed cells are compared; other cells in the dump do not fail the test.
  for (const auto& [where, value] : expected) {
    const auto found = cells.find(where);
    // Must stop the test when the cell is missing, since the next line dereferences the iterator.
    ASSERT_NE(found, cells.end()) << where;
    EXPECT_EQ(found->second, value) << where;
  }
  // Blank cells: absent values are no cells at all.
  for (const char* where : {"catalog!D2", "catalog!F2", "catalog!G2", "procedure_payments!D3",
                            "procedure_payments!F3", "procedure_acts!E3", "templates!G2", "templates!E2"}) {
    EXPECT_EQ(cells.count(where), 0u) << where;
  }
}

// One case of the table below: change fills a fresh snapshot, and check looks at the sheets read
// back from the bytes written for it.
struct Edge {
  const char* what;
  std::function<void(BackupSnapshot&)> change;
  std::function<void(const fixture::ReadBack&)> check;
};

// Runs each case through write and read_back, so values are compared as cells of the sheet tables
// and not as a restored snapshot.
TEST(BackupWriter, FormatEdgeCases) {
  // 32,767 characters but 65,534 bytes in UTF-8, so a limit counted in bytes would cut this text
  // about halfway.
  const std::string accented = repeat("é", 32'767);
  const std::vector<Edge> cases = {
      {"empty register",
       [](BackupSnapshot&) {},
       [](const ReadBack& r) {
         // The match is exact, so this also proves that "text_parts" is absent when nothing needs
         // continuing.
         EXPECT_THAT(r.sheet_names, ::testing::ElementsAreArray(format::kSheets));
         const auto& backup = r.rows("backup");
         // Only format, version and created_at have rows; settings left untouched get no row at
         // all.
         ASSERT_EQ(backup.size(), 3u);
         EXPECT_EQ(backup[0].value("key"), text("format"));
         EXPECT_EQ(backup[1].value("value"), Value::number(1));
         EXPECT_EQ(backup[2].value("key"), text("created_at"));
         // Starts at 1 because index 0 is the "backup" sheet, which does have rows.
         for (std::size_t i = 1; i < format::kSheets.size(); ++i) EXPECT_TRUE(r.rows(format::kSheets[i]).empty());
       }},
      {"texts of 32,767, 32,768 and 70,000 characters",
       [](BackupSnapshot& s) {
         auto e = entry(1, day(2024, 1, 1));
         // The three lengths sit on the limit, one past it, and over two cells: 32,767 + 32,767 +
         // 4,466 = 70,000. Different letters show which piece landed where.
         e.content.clinical.notes = std::string(32'767, 'n');
         e.content.patient_first_name = std::string(32'767, 'p') + "q";
         e.content.follow_up.follow_up_notes = std::string(32'767, 'a') + std::string(32'767, 'b') + std::string(4'466, 'c');
         s.entries = {e};
       },
       [](const ReadBack& r) {
         EXPECT_EQ(r.sheet_names.size(), 8u);
         EXPECT_EQ(r.sheet_names.back(), "text_parts");
         const auto& p = r.rows("procedures");
         ASSERT_EQ(p.size(), 1u);
         EXPECT_EQ(p[0].value("notes"), text(std::string(32'767, 'n')));
         EXPECT_EQ(p[0].value("patient_first_name"), text(std::string(32'767, 'p')));
         EXPECT_EQ(p[0].value("follow_up_notes"), text(std::string(32'767, 'a')));
         const auto& parts = r.rows("text_parts");
         // No row for notes, which just fits, one for the first name and two for the follow-up
         // notes.
         ASSERT_EQ(parts.size(), 3u);
         const std::string owner = id(1, 0xE0).to_string();
         EXPECT_EQ(parts[0].value("owner_id"), text(owner));
         // Parts follow the order of kProcedureLongTexts, with the first name before the follow-up
         // notes.
         EXPECT_EQ(parts[0].value("field"), text("patient_first_name"));
         // Numbering starts at 1 with the first continuation; the beginning kept in the
         // procedure's own cell is not counted.
         EXPECT_EQ(parts[0].value("part"), Value::number(1));
         EXPECT_EQ(parts[0].value("text"), text("q"));
         EXPECT_EQ(parts[1].value("field"), text("follow_up_notes"));
         EXPECT_EQ(parts[1].value("text"), text(std::string(32'767, 'b')));
         EXPECT_EQ(parts[2].value("part"), Value::number(2));
         EXPECT_EQ(parts[2].value("text"), text(std::string(4'466, 'c')));
       }},
      {"multi-byte texts count characters",
       [&](BackupSnapshot& s) {
         auto e = entry(1, day(2024, 1, 1));
         e.content.clinical.notes = accented;
         e.content.follow_up.follow_up_notes = accented + "€😀";
         s.entries = {e};
         domain::templates::ProcedureTemplate t;
         t.id = id(2, 0x70);
         // An emoji takes four UTF-8 bytes and two UTF-16 units but counts as one character:
         // 32,767 of them stay in the cell and exactly one moves to "text_parts".
         t.name = repeat("😀", 32'768);
         s.templates = {t};
       },
       [&](const ReadBack& r) {
         const auto& p = r.rows("procedures");
         EXPECT_EQ(p[0].value("notes"), text(accented));
         EXPECT_EQ(p[0].value("follow_up_notes"), text(accented));
         EXPECT_EQ(r.rows("templates")[0].value("name"), text(repeat("😀", 32'767)));
         const auto& parts = r.rows("text_parts");
         // The procedure's continuation comes before the template's, and the notes of exactly
         // 32,767 characters add none.
         ASSERT_EQ(parts.size(), 2u);
         EXPECT_EQ(parts[0].value("text"), text("€😀"));
         EXPECT_EQ(parts[1].value("owner_id"), text(id(2, 0x70).to_string()));
         EXPECT_EQ(parts[1].value("field"), text("name"));
         EXPECT_EQ(parts[1].value("text"), text("😀"));
       }},
      {"unresolved references skipped, acts renumbered, sides",
       [](BackupSnapshot& s) {
         // The catalog deliberately has no item 2, 97, 98 or 99, which the entry below refers to.
         s.catalog = {item(1, CatalogKind::codification, "Un", "AAAA001"), item(3, CatalogKind::codification, "Trois", "CCCC003"),
                      item(4, CatalogKind::surgery_type, "Genou"), item(5, CatalogKind::surgery_type, "Hanche")};
         auto e = entry(1, day(2024, 1, 1));
         e.content.tag_ids = {id(99)};
         e.content.clinical.laboratory_id = id(98);
         // The middle surgery cannot be resolved and must take its side "left" away with it;
         // otherwise the lines of surgery_types and surgery_sides would no longer match.
         e.content.clinical.surgeries = {{id(4, 0xC0), std::nullopt}, {id(97), domain::values::LimbSide::left},
                                         {id(5, 0xC0), domain::values::LimbSide::right}};
         e.content.billing.acts = {{id(1, 0xC0), {}}, {id(2, 0xC0), {}}, {id(3, 0xC0), {}}};
         auto plain = entry(2, day(2024, 1, 2));
         // A lone surgery without a side, to tell a column with no sides at all from one where
         // only some are missing.
         plain.content.clinical.surgeries = {{id(4, 0xC0), std::nullopt}};
         s.entries = {e, plain};
       },
       [](const ReadBack& r) {
         const auto& p = r.rows("procedures");
         EXPECT_EQ(p[0].value("tags"), Value());
         EXPECT_EQ(p[0].value("laboratory"), Value());
         EXPECT_EQ(p[0].value("surgery_types"), text("Genou\nHanche"));
         // "-" holds the place of a surgery without a side, so that line n of this cell belongs to
         // line n of surgery_types.
         EXPECT_EQ(p[0].value("surgery_sides"), text("-\nright"));
         EXPECT_EQ(p[1].value("surgery_types"), text("Genou"));
         // With no side on any surgery the cell stays blank instead of holding "-".
         EXPECT_EQ(p[1].value("surgery_sides"), Value());
         const auto& acts = r.rows("procedure_acts");
         ASSERT_EQ(acts.size(), 2u);
         EXPECT_EQ(acts[0].value("code"), text("AAAA001"));
         // The third act of the entry gets position 2: positions count the acts written, so a
         // skipped one leaves no gap.
         EXPECT_EQ(acts[1].value("position"), Value::number(2));
         EXPECT_EQ(acts[1].value("code"), text("CCCC003"));
         EXPECT_EQ(acts[1].value("label"), text("Trois"));
       }},
      {"chapters in order, cut whole at 32,767 characters",
       [](BackupSnapshot& s) {
         // 5,000 numbers of 6 digits: 34,999 characters in full.
         for (std::uint32_t n = 0; n < 5'000; ++n) s.favorite_chapters.insert(100'000 + n);
         // Inserted last but expected first, which shows that chapters come out in numeric order.
         // With it the full list would take 35,001 characters.
         s.favorite_chapters.insert(3);
       },
       [](const ReadBack& r) {
         // Row 3 is the first after format, version and created_at; no other setting is given in
         // this case.
         const auto& value = r.rows("backup")[3].value("value");
         ASSERT_EQ(value.kind(), Value::Kind::text);
         const std::string& t = value.text_value();
         // Digits and spaces are single bytes, so size() counts characters here.
         EXPECT_LE(t.size(), 32'767u);
         EXPECT_EQ(t.substr(0, 9), "3 100000 ");
         // "3" and 4,680 numbers of 7 characters: 32,761; 6 more digits would pass 32,766.
         EXPECT_EQ(t.size(), 32'761u);
         // The 4,680th six-digit number is 100,000 + 4,679, so the text ends on a whole number. A
         // cut at the limit itself would leave a part of the next one, which would read as another
         // chapter.
         EXPECT_EQ(t.substr(t.size() - 6), "104679");
       }},
      {"blank reference and over-fee cells, payment delay of 15",
       [](BackupSnapshot& s) {
         s.payment_delay_days = 15;
         auto e = entry(1, day(2024, 1, 1));
         // An empty reference and an amount of 1, the smallest step, which must come out as 0.01.
         e.content.payment.payments = {{id(1, 0xA0), day(2024, 1, 2), "", 1, std::nullopt}};
         s.entries = {e};
       },
       [](const ReadBack& r) {
         EXPECT_EQ(r.rows("backup")[3].value("value"), Value::number(15));
         const auto& p = r.rows("procedures");
         // An over-fee that was not given stays blank and is not written as 0.
         EXPECT_EQ(p[0].value("over_fee"), Value());
         EXPECT_EQ(p[0].value("beneficiary"), text("standard"));
         for (const char* flag : {"emergency", "estimate_given", "settled", "adverse_event"}) {
           // Flags that are off are written as false, so they differ from a blank cell.
           EXPECT_EQ(p[0].value(flag), Value::boolean(false)) << flag;
         }
         const auto& pay = r.rows("procedure_payments");
         EXPECT_EQ(pay[0].value("reference"), Value());
         EXPECT_EQ(pay[0].value("amount"), Value::number(0.01));
       }},
  };
  for (const Edge& c : cases) {
    SCOPED_TRACE(c.what);
    BackupSnapshot s;
    // Set before change runs, so a case may replace it.
    s.created_at = at(2024, 1, 1);
    c.change(s);
    auto bytes = write::write(s);
    // A failure here ends the whole test, as the bytes are dereferenced next. An ASSERT inside a
    // check lambda only leaves that lambda, and the following cases still run.
    ASSERT_THAT(bytes, IsOk());
    c.check(read_back(*bytes));
  }
}

// Stores each text as the notes of its own entry, then joins the cell with its continuations and
// expects the same bytes back.
TEST(BackupWriter, TextsOfEveryCharacterClassComeBackUnchanged) {
  std::vector<std::string> texts;
  // Covers 0x01 to 0x1F, most of which XML 1.0 cannot hold even as character references. The
  // letters on both sides reveal a dropped or shifted neighbour.
  for (char c = 1; c < 0x20; ++c) texts.push_back(std::string("a") + c + "b");
  texts.push_back(std::string(1, '\x7f'));
  const std::string multi = "é";
  // Several of these change easily on the way through XML: parsers turn a bare CR or CR LF into
  // LF, U+FFFE and U+FFFF are not allowed, and outer spaces can be trimmed. Texts such as
  // "_x0041_" look like the workbook format's own character escape and must come back literally,
  // not as "A".
  texts.insert(texts.end(), {"CR\r\nLF", "\r", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "_x0041_", "_x005F_", "_x005f_x0041_",
                             "𝄞 astral", "e\xCC\x81 combining", "&<>\"'", "  edges  ", "\t", " ",
                             // A multi-byte character on each side of a cut.
                             std::string(32'766, 'x') + multi + "y", std::string(32'766, 'x') + "😀😀",
                             repeat(multi, 32'767) + "😀"});
  BackupSnapshot s;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The index becomes the id, so there must be at most 256 texts. Beyond that the cast wraps,
    // ids repeat, and the continuations of two entries would be joined.
    auto e = entry(static_cast<std::uint8_t>(i), day(2024, 1, 1));
    e.content.clinical.notes = texts[i];
    s.entries.push_back(e);
  }
  auto bytes = write::write(s);
  ASSERT_THAT(bytes, IsOk());
  const auto r = read_back(*bytes);
  const auto& rows = r.rows("procedures");
  // Row i is compared with text i below, which needs one row per entry in the order of the
  // snapshot.
  ASSERT_EQ(rows.size(), texts.size());
  std::map<std::string, std::string> continued;
  for (const auto& part : r.rows("text_parts")) {
    // Keyed by owner alone, which is enough because notes is the one field given long texts.
    // Pieces are joined in row order, so this also relies on the parts being written in sequence.
    continued[part.value("owner_id").text_value()] += part.value("text").text_value();
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& v = rows[i].value("notes");
    // A text of just a tab or a space must still be a text cell, not a blank one.
    ASSERT_EQ(v.kind(), Value::Kind::text);
    // operator[] gives an empty string for an entry without continuations, so short and cut texts
    // go through the same comparison.
    EXPECT_EQ(v.text_value() + continued[s.entries[i].id.to_string()], texts[i]);
  }
}

}  // namespace
}  // namespace procedure_log::application::backup
