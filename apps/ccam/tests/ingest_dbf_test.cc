#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "ingest/byte_reader.h"
#include "ingest/cp850.h"
#include "ingest/dbf.h"
#include "support/builders.h"
#include "support/dbf_writer.h"
#include "testing/result_matchers.h"
#include "testing/shared_data.h"
#include "testing/temp_folder.h"

namespace ccam::ingest {
namespace {

using ::ccam::testing::day;
using ::ccam::testing::dbf_table;
using ::ccam::testing::DbfColumn;
using ::ccam::testing::DbfRow;
using Bytes = std::vector<std::uint8_t>;

dbf::Result<dbf::Table> open_bytes(const Bytes& bytes) {
  return dbf::Table::open("R_TEST", std::make_unique<MemoryReader>(bytes));
}

// Every live record, every column as text.
dbf::Result<std::vector<std::vector<std::string>>> all_texts(dbf::Table& table) {
  std::vector<std::vector<std::string>> out;
  for (;;) {
    RESULT_TRY(auto record, table.next_record());
    if (!record) return out;
    std::vector<std::string> row;
    for (const auto& c : table.columns()) row.push_back(record->text(c));
    out.push_back(std::move(row));
  }
}

const std::vector<DbfColumn> kColumns = {{"COD_ACTE", 7}, {"DT_MODIF", 8}, {"DT_FIN", 8}};

TEST(Dbf, HeaderAndDescriptorCases) {
  const Bytes good = dbf_table(kColumns, {{{"AAFA001", "20240101", ""}}, {{"AAFA002", "20230101", ""}}});
  auto patched = [&](std::function<void(Bytes&)> change) {
    Bytes b = good;
    change(b);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;  // nullptr: reads both records
  };
  const std::vector<Case> cases = {
      {"version 0x03", good, nullptr},
      {"version 0x83", patched([](Bytes& b) { b[0] = 0x83; }), nullptr},
      {"version 0x04", patched([](Bytes& b) { b[0] = 0x04; }), "not a dBase III file"},
      {"version 0x30", patched([](Bytes& b) { b[0] = 0x30; }), "not a dBase III file"},
      {"header length 32", patched([](Bytes& b) { b[8] = 32, b[9] = 0; }), "invalid header"},
      {"record length 0", patched([](Bytes& b) { b[10] = 0; }), "invalid header"},
      {"record length one short", patched([](Bytes& b) { b[10] = 23; }),
       "column lengths do not match the record length"},
      {"record length one long", patched([](Bytes& b) { b[10] = 25; }),
       "column lengths do not match the record length"},
      {"no terminator", patched([](Bytes& b) { b.erase(b.begin() + 32 + 96), b[8] = 32 + 96; }), nullptr},
      {"descriptor cut", patched([](Bytes& b) { b[8] = 32 + 32 + 20; }), "truncated column descriptor"},
      {"header cut", Bytes(good.begin(), good.begin() + 40), "the file is truncated"},
      {"empty", Bytes{}, "the file is truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto table = open_bytes(c.bytes);
    dbf::Result<std::vector<std::vector<std::string>>> rows = table ? all_texts(*table) : result::unexpected(table.error());
    if (c.error == nullptr) {
      ASSERT_THAT(rows, IsOk());
      EXPECT_EQ(rows->size(), 2u);
    } else {
      EXPECT_THAT(rows, IsError(IngestError::corrupted("R_TEST", c.error)));
    }
  }
  // Ten records counted, nine present: the tenth is the truncation.
  Bytes nine = dbf_table(kColumns, std::vector<DbfRow>(10, {{"AAFA001", "20240101", ""}}));
  nine.resize(nine.size() - 1 - 24);  // the end byte and the tenth record
  auto table = open_bytes(nine);
  ASSERT_THAT(table, IsOk());
  for (int i = 0; i < 9; ++i) ASSERT_THAT(table->next_record(), IsOk());
  EXPECT_THAT(table->next_record(), IsError(IngestError::corrupted("R_TEST", "the file is truncated")));
}

TEST(Dbf, ColumnsRecordsAndValues) {
  const Bytes bytes = dbf_table({{"cod_acte", 7}, {"nom_long", 5}, {"nom_long2", 5}, {"DT_MODIF", 8}},
                                {{{"AAFA001", "ABC", "DEF", "20240229"}},
                                 {{"XXXX999", "", "", ""}, true},
                                 {{"  bad  ", "é à", "ç", "20230229"}}});
  auto table = open_bytes(bytes);
  ASSERT_THAT(table, IsOk());
  EXPECT_EQ(table->columns()[0], (dbf::Column{"COD_ACTE", 1, 7}));
  ASSERT_THAT(table->column("cod_Acte"), IsOk());
  EXPECT_THAT(table->column("SEXE"), IsError(IngestError::missing_column("R_TEST", "SEXE")));
  const auto code = *table->column("COD_ACTE");
  const auto when = *table->column("DT_MODIF");
  auto group = table->split_column();
  ASSERT_THAT(group, IsOk());
  ASSERT_EQ(group->size(), 2u);

  auto first = table->next_record();
  ASSERT_THAT(first, IsOk());
  ASSERT_TRUE(first->has_value());
  const dbf::Record& r = **first;
  EXPECT_EQ(r.joined(*group), "ABC  DEF");  // inner padding kept, the end trimmed
  EXPECT_THAT(r.required_date(when), IsOkAnd(day(2024, 2, 29)));
  EXPECT_THAT(r.parse<domain::ActCode>(code), IsOk());
  EXPECT_THAT(r.parse<std::uint32_t>(code), IsError(IngestError::invalid_value("R_TEST", "COD_ACTE", "AAFA001")));

  // The deleted record is skipped.
  auto third = table->next_record();
  ASSERT_THAT(third, IsOk());
  ASSERT_TRUE(third->has_value());
  const dbf::Record& t = **third;
  EXPECT_EQ(t.text(code), "bad");
  EXPECT_EQ(t.joined(*group), "é à  ç");
  EXPECT_THAT(t.date(when), IsError(IngestError::invalid_value("R_TEST", "DT_MODIF", "20230229")));
  auto end = table->next_record();
  ASSERT_THAT(end, IsOk());
  EXPECT_FALSE(end->has_value());
}

TEST(Dbf, DatesAndUnsignedNumbers) {
  const Bytes bytes = dbf_table({{"V", 12}}, {{{""}}, {{"20240101"}}, {{"2024011"}}, {{"2024-1-01"}}, {{"+42"}},
                                              {{"4294967295"}}, {{"4294967296"}}, {{"+"}}, {{"-1"}}});
  auto table = open_bytes(bytes);
  ASSERT_THAT(table, IsOk());
  const auto v = *table->column("V");
  std::vector<std::string> seen;
  for (;;) {
    auto record = table->next_record();
    ASSERT_THAT(record, IsOk());
    if (!*record) break;
    const auto& r = **record;
    auto d = r.date(v);
    auto n = r.optional(v);
    seen.push_back((d ? (*d ? "date" : "none") : "bad-date") + std::string("/") +
                   (n ? (*n ? std::to_string(**n) : "none") : "bad"));
  }
  EXPECT_THAT(seen, ::testing::ElementsAre("none/none", "date/20240101", "bad-date/2024011", "bad-date/bad",
                                           "bad-date/42", "bad-date/4294967295", "bad-date/bad", "bad-date/bad",
                                           "bad-date/bad"));
}

TEST(Dbf, ParseDecimal) {
  const struct {
    const char* text;
    unsigned scale;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"12.5", 2, 1250},  {"12.50", 2, 1250}, {"12.500", 2, 1250}, {"12.505", 2, std::nullopt},
      {".5", 2, 50},      {"7.", 2, 700},     {"-0.5", 2, -50},    {"+1", 2, std::nullopt},
      {"1,5", 2, std::nullopt}, {"1.2.3", 2, std::nullopt}, {"-", 2, std::nullopt}, {".", 2, std::nullopt},
      {"1", 3, 1000},     {"0.25", 3, 250},   {"123.45", 2, 12345}, {"1 2", 2, std::nullopt},
      {"92233720368547758.07", 2, 9223372036854775807}, {"92233720368547758.08", 2, std::nullopt},
      {"1", 19, std::nullopt}, {"0", 18, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dbf::parse_decimal(c.text, c.scale), c.value) << c.text << " " << c.scale;
}

TEST(Cp850, EveryByteAsGlibcDecodesIt) {
  iconv_t cd = iconv_open("UTF-8", "CP850");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "glibc has no CP850 converter";
  for (unsigned b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8] = {};
    char* pin = &in;
    char* pout = out;
    std::size_t left_in = 1;
    std::size_t left_out = sizeof out;
    ASSERT_NE(iconv(cd, &pin, &left_in, &pout, &left_out), static_cast<std::size_t>(-1)) << b;
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(cp850::decode(std::span(&byte, 1)), std::string(out, sizeof out - left_out)) << b;
  }
  iconv_close(cd);
  const std::uint8_t accents[] = {0x82, 0x85, 0x87};
  EXPECT_EQ(cp850::decode(accents), "éàç");
}

// The real table, read in place, field by field as python3-dbfread reads it.
TEST(Dbf, RealTableReadsAsDbfreadReadsIt) {
  REQUIRE_SHARED_DATA(path, "ccam/hkara2-gpmsi/R_ACTE_FORFAIT.dbf");
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "missing /usr/bin/python3";
  auto file = FileReader::open(path);
  ASSERT_THAT(file, IsOk());
  auto table = dbf::Table::open("R_ACTE_FORFAIT", std::make_unique<BufferedReader>(std::move(*file)));
  ASSERT_THAT(table, IsOk());
  std::vector<std::string> names;
  for (const auto& c : table->columns()) names.push_back(c.name);
  EXPECT_THAT(names, ::testing::ElementsAre("ACTE_COD", "ACDT_MODIF", "FORFAI_COD"));
  std::ostringstream ours;
  std::size_t count = 0;
  for (;;) {
    auto record = table->next_record();
    ASSERT_THAT(record, IsOk());
    if (!*record) break;
    ++count;
    for (const auto& c : table->columns()) ours << (*record)->text(c) << '|';
    ours << '\n';
  }
  EXPECT_EQ(count, 1143u);
  const auto theirs = testing_support::run_command(
      "/usr/bin/python3 -c " +
      testing_support::shell_quote("import sys, dbfread\n"
                                   "for r in dbfread.DBF(sys.argv[1], raw=True):\n"
                                   "    sys.stdout.write(''.join(v.decode('cp850').strip() + '|' for v in r.values()) "
                                   "+ '\\n')\n") +
      " " + testing_support::shell_quote(path.string()));
  if (theirs.status != 0 && theirs.out.empty()) GTEST_SKIP() << "python3-dbfread is missing";
  EXPECT_EQ(ours.str(), theirs.out);
}

// The test writer's tables read the same in python3-dbfread.
TEST(Dbf, TestWriterAgreesWithDbfread) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "missing /usr/bin/python3";
  testing_support::TempFolder folder;
  const auto file = folder.write("t.dbf", dbf_table({{"CODE", 7}, {"LIBELLE", 20}},
                                                    {{{"AAFA001", "Exérèse à l'œil ç"}}, {{"B", ""}, true},
                                                     {{"C", "Réparation"}}}));
  const auto out = testing_support::run_command(
      "/usr/bin/python3 -c " +
      testing_support::shell_quote("import sys, dbfread\n"
                                   "for r in dbfread.DBF(sys.argv[1], encoding='cp850'):\n"
                                   "    print('|'.join(v.strip() for v in r.values()))\n") +
      " " + testing_support::shell_quote(file.string()));
  if (out.status != 0 && out.out.empty()) GTEST_SKIP() << "python3-dbfread is missing";
  EXPECT_EQ(out.out, "AAFA001|Exérèse à l'?il ç\nC|Réparation\n");
}

}  // namespace
}  // namespace ccam::ingest
