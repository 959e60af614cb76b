/*
 * Checks how the readers turn raw dBASE columns into typed rows, and which bad values they reject.
 * Each case writes a table of one row into a memory source, starting from a valid default row with
 * a few values changed, then runs one reader over it. The reader's wrapper boils the first row
 * down to a short string, so that good rows and exact errors fit in a single list of cases. Row
 * filters are part of what is tested: some readers check a row before the filter drops it, others
 * only after.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "ingest/tables.h"
#include "support/builders.h"
#include "support/dbf_writer.h"
#include "support/release.h"
#include "testing/result_matchers.h"

namespace ccam::ingest {
namespace {

using ::ccam::testing::code;
using ::ccam::testing::day;
using ::ccam::testing::dbf_table;
using ::ccam::testing::DbfColumn;
using ::ccam::testing::DbfRow;
using ::ccam::testing::MemorySource;
using Bytes = std::vector<std::uint8_t>;
using Values = std::map<std::string, std::string>;


// A table of the given columns (16 characters each) and rows, each row the defaults with
// some values replaced.
Bytes table_of(const Values& defaults, const std::vector<Values>& changes) {
  // The columns follow the map's alphabetical order, not that of a real table, so the readers must
  // find them by name. With no changes the table has columns but no records; one empty change
  // gives one row of defaults.
  std::vector<DbfColumn> columns;
  for (const auto& [name, value] : defaults) columns.push_back({name, 16});
  std::vector<DbfRow> rows;
  for (const auto& change : changes) {
    DbfRow row;
    // Only names found in the defaults are looked up. A change to any other column is ignored
    // without notice, so a misspelt name leaves the default in place.
    for (const auto& [name, value] : defaults) row.values.push_back(change.contains(name) ? change.at(name) : value);
    rows.push_back(row);
  }
  return dbf_table(columns, rows);
}

// The long label is split over two columns. "Long" fills 4 of its 16 characters, and the padding
// is kept when the parts are joined, hence the 12 spaces before "ue" in the expected strings.
const Values kAct = {{"COD_ACTE", "AAFA001"}, {"DT_MODIF", "20240101"}, {"DT_EFFET", "20240101"}, {"DT_FIN", ""},
                     {"MENU_COD", "12"},      {"TYPE_COD", "0"},        {"SEXE", ""},            {"REMBOU_COD", "1"},
                     {"ENTENTE", "N"},        {"NOM_COURT", "Court"},   {"NOM_LONG", "Long"},    {"NOM_LONG2", "ue"}};
// AA_COD joins an act code of seven characters and an activity of one: AAFA001 and 1.
const Values kPhase = {{"AA_COD", "AAFA0011"}, {"AADT_MODIF", "20240101"}, {"PHASE_COD", "0"},
                       {"DT_MODIF", "20240101"}, {"AGE_MIN", ""},          {"AGE_MAX", ""}};
// AAP_COD adds the phase to that: AAFA001, activity 1, phase 0.
const Values kPrice = {{"AAP_COD", "AAFA00110"}, {"APDT_MODIF", "20240101"}, {"GRILLE_COD", "13"}, {"PU_BASE", "1.5"}};
// The complement is read from AA_CODE2, where YYYY0411 means act YYYY041 with activity 1. Rule 6
// is the value accepted in the cases below.
const Values kAssociation = {{"AA_CODE1", "AAFA0011"}, {"DT_MODIF1", "20240101"}, {"AA_CODE2", "YYYY0411"},
                             {"REGLE_COD", "6"}};
const Values kMenu = {{"COD_MENU", "1"}, {"RANG", "2"}, {"LIBELLE", "Système nerveux"}, {"COD_PERE", ""}};
const Values kActivity = {{"ACTE_COD", "AAFA001"}, {"ACDT_MODIF", "20240101"}, {"ACTIV_COD", "1"},
                          {"DT_MODIF", "20240101"}};
const Values kTb22 = {{"DT_DEBUT", "20240101"}, {"DT_FIN", ""}, {"COD_CONTXT", "1"}, {"COD_CONTX0", "0"},
                      {"GRILLE_COD", "13"}};

// The two extremes of the filter a caller passes to a reader. Running the same bad value through
// both shows whether it is checked before or after the row is dropped.
bool keep_all(const tables::ActCode&, tables::ActivityCode, const tables::Date&) { return true; }
bool keep_none(const tables::ActCode&, tables::ActivityCode, const tables::Date&) { return false; }

TEST(IngestTables, ValueSyntax) {
  using tables::Rows;
  constexpr std::string_view kTb22Columns[] = {"COD_CONTXT", "COD_CONTX0", "GRILLE_COD"};
  // One row of input and what its reader should give. The defaults make a valid row, so an
  // expected error can only come from the change.
  struct Case {
    const char* what;
    std::string table;
    Values defaults;
    Values change;
    // What the reader gives: a short description of the first row, or the error.
    std::function<result::Result<std::string, IngestError>(TableSource&)> read;
    std::variant<std::string, IngestError> expected;
  };
  // Gives sex, kind, prior agreement and long label, separated by slashes. RESULT_TRY returns the
  // reader's error unchanged, which lets the loop compare it with the expected one.
  auto act = [](TableSource& s) -> result::Result<std::string, IngestError> {
    RESULT_TRY(const auto rows, tables::acts(s));
    const auto& r = rows.at(0);
    return std::string(r.sex ? std::to_string(*r.sex) : "none") + "/" + std::to_string(r.kind) + "/" +
           (r.prior_agreement ? "O" : "N") + "/" + r.long_label;
  };
  // Takes the filter's answer and returns the reader to run, so one lambda serves both kept and
  // dropped rows. "dropped" stands for an empty result, which is a success and not an error.
  auto phase = [](bool keep) {
    return [keep](TableSource& s) -> result::Result<std::string, IngestError> {
      RESULT_TRY(const auto rows, tables::phases(s, keep ? keep_all : keep_none));
      if (rows.empty()) return std::string("dropped");
      const auto& r = rows[0];
      return (r.min_age ? std::to_string(*r.min_age) : "none") + "/" + (r.max_age ? std::to_string(*r.max_age) : "none");
    };
  };
  // The amount is in cents: "123.45" gives 12345.
  auto price = [](TableSource& s) -> result::Result<std::string, IngestError> {
    RESULT_TRY(const auto rows, tables::prices(s, [](auto&&...) { return true; }));
    return std::to_string(rows.at(0).amount) + "/" + std::to_string(rows.at(0).phase.value());
  };
  auto association = [](bool keep) {
    return [keep](TableSource& s) -> result::Result<std::string, IngestError> {
      RESULT_TRY(const auto rows, tables::complements(s, keep ? keep_all : keep_none));
      return rows.empty() ? std::string("dropped") : rows[0].complement.str();
    };
  };
  auto menu = [](TableSource& s) -> result::Result<std::string, IngestError> {
    RESULT_TRY(const auto rows, tables::menu(s));
    return rows.at(0).label + "/" + std::to_string(rows.at(0).parent);
  };
  // The columns listed are those that context_grid parses; the two dates are handled by the dated
  // reader itself. The array is captured by reference, which holds because the cases run in this
  // same function.
  auto dated = [&](TableSource& s) -> result::Result<std::string, IngestError> {
    RESULT_TRY(const auto rows, tables::dated<tables::ContextGrid>(s, "R_TB22", kTb22Columns, tables::context_grid));
    return std::to_string(rows.at(0).value.grid.value) + "/" + (rows.at(0).end ? "end" : "open");
  };
  // The filter refuses every row, so a good row gives "0" and any error must come from a check
  // made before the filter.
  auto activity = [](TableSource& s) -> result::Result<std::string, IngestError> {
    RESULT_TRY(const auto rows, tables::activities(s, [](auto&&...) { return false; }));
    return std::to_string(rows.size());
  };
  auto bad = [](const char* table, const char* column, const char* value) {
    return IngestError::invalid_value(table, column, value);
  };
  // An error quotes the column's raw text, except for the activity inside AAP_COD: the phase is
  // cut off first, so "AAFA001X0" is reported as "AAFA001X". An empty SEXE and a 0 both mean no
  // sex, and an age of 0 means no limit, as an empty one does. An age of 256 is just past what
  // eight bits hold, and grid 65536 just past sixteen. An age or rule that is wrong in a dropped
  // row goes unreported, whereas an activity row is checked even when it will be dropped.
  const std::vector<Case> cases = {
      {"SEXE empty", "R_ACTE", kAct, {}, act, "none/0/N/Long            ue"},
      {"SEXE 0", "R_ACTE", kAct, {{"SEXE", "0"}}, act, "none/0/N/Long            ue"},
      {"SEXE 2, TYPE_COD 2, ENTENTE O", "R_ACTE", kAct, {{"SEXE", "2"}, {"TYPE_COD", "2"}, {"ENTENTE", "O"}}, act,
       "2/2/O/Long            ue"},
      {"SEXE 3", "R_ACTE", kAct, {{"SEXE", "3"}}, act, bad("R_ACTE", "SEXE", "3")},
      {"ENTENTE lower case", "R_ACTE", kAct, {{"ENTENTE", "o"}}, act, bad("R_ACTE", "ENTENTE", "o")},
      {"ENTENTE empty", "R_ACTE", kAct, {{"ENTENTE", ""}}, act, bad("R_ACTE", "ENTENTE", "")},
      {"TYPE_COD of two characters", "R_ACTE", kAct, {{"TYPE_COD", "01"}}, act, bad("R_ACTE", "TYPE_COD", "01")},
      {"REMBOU_COD 4", "R_ACTE", kAct, {{"REMBOU_COD", "4"}}, act, bad("R_ACTE", "REMBOU_COD", "4")},
      {"DT_EFFET empty", "R_ACTE", kAct, {{"DT_EFFET", ""}}, act, bad("R_ACTE", "DT_EFFET", "")},
      {"AGE_MIN 0 and empty", "R_ACTE_IVITE_PHASE", kPhase, {{"AGE_MIN", "0"}, {"AGE_MAX", "+18"}}, phase(true),
       "none/18"},
      {"AGE_MAX 256", "R_ACTE_IVITE_PHASE", kPhase, {{"AGE_MAX", "256"}}, phase(true),
       bad("R_ACTE_IVITE_PHASE", "AGE_MAX", "256")},
      {"AGE_MAX 256 in a dropped row", "R_ACTE_IVITE_PHASE", kPhase, {{"AGE_MAX", "256"}}, phase(false), "dropped"},
      {"AA_COD short", "R_ACTE_IVITE_PHASE", kPhase, {{"AA_COD", "AAFA00"}}, phase(true),
       bad("R_ACTE_IVITE_PHASE", "AA_COD", "AAFA00")},
      {"amount 123.45", "R_PU_BASE", kPrice, {{"PU_BASE", "123.45"}}, price, "12345/0"},
      {"amount with three decimals", "R_PU_BASE", kPrice, {{"PU_BASE", "1.234"}}, price,
       bad("R_PU_BASE", "PU_BASE", "1.234")},
      {"amount empty", "R_PU_BASE", kPrice, {{"PU_BASE", ""}}, price, bad("R_PU_BASE", "PU_BASE", "")},
      {"AAP_COD of 8 characters", "R_PU_BASE", kPrice, {{"AAP_COD", "AAFA0011"}}, price,
       bad("R_PU_BASE", "AAP_COD", "AAFA0011")},
      {"AAP_COD with a bad activity", "R_PU_BASE", kPrice, {{"AAP_COD", "AAFA001X0"}}, price,
       bad("R_PU_BASE", "AAP_COD", "AAFA001X")},
      {"AAP_COD phase 12", "R_PU_BASE", kPrice, {{"AAP_COD", "AAFA001112"}}, price,
       bad("R_PU_BASE", "AAP_COD", "AAFA001112")},
      {"GRILLE_COD 65536", "R_PU_BASE", kPrice, {{"GRILLE_COD", "65536"}}, price,
       bad("R_PU_BASE", "GRILLE_COD", "65536")},
      {"REGLE_COD 6", "R_ASSOCIATIONS", kAssociation, {}, association(true), "YYYY041"},
      {"REGLE_COD 5 kept", "R_ASSOCIATIONS", kAssociation, {{"REGLE_COD", "5"}}, association(true),
       bad("R_ASSOCIATIONS", "REGLE_COD", "5")},
      {"REGLE_COD 5 dropped", "R_ASSOCIATIONS", kAssociation, {{"REGLE_COD", "5"}}, association(false), "dropped"},
      {"menu without parent", "R_MENU", kMenu, {}, menu, "Système nerveux/0"},
      {"menu rank +3", "R_MENU", kMenu, {{"RANG", "+"}}, menu, bad("R_MENU", "RANG", "+")},
      {"dated without DT_FIN", "R_TB22", kTb22, {}, dated, "13/open"},
      {"dated with DT_FIN", "R_TB22", kTb22, {{"DT_FIN", "20250101"}}, dated, "13/end"},
      {"dated without DT_DEBUT", "R_TB22", kTb22, {{"DT_DEBUT", ""}}, dated, bad("R_TB22", "DT_DEBUT", "")},
      {"dated value", "R_TB22", kTb22, {{"COD_CONTX0", "-1"}}, dated, bad("R_TB22", "COD_CONTX0", "-1")},
      {"an activity row is checked before it is dropped", "R_ACTE_IVITE", kActivity, {{"ACTIV_COD", "0"}}, activity,
       bad("R_ACTE_IVITE", "ACTIV_COD", "0")},
      {"a good activity row dropped", "R_ACTE_IVITE", kActivity, {}, activity, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new source for each case, so that no table from an earlier one is left over.
    MemorySource source;
    source.tables[c.table] = table_of(c.defaults, {c.change});
    const auto got = c.read(source);
    // A string means the reader should succeed with that description; otherwise the variant holds
    // the exact error, with its table, column and value.
    if (const auto* text = std::get_if<std::string>(&c.expected)) {
      EXPECT_THAT(got, IsOkAnd(*text));
    } else {
      EXPECT_THAT(got, IsError(std::get<IngestError>(c.expected)));
    }
  }
}

TEST(IngestTables, MissingColumnsAndTables) {
  MemorySource source;
  Values without = kMenu;
  without.erase("RANG");
  source.tables["R_MENU"] = table_of(without, {});  // no records at all
  // The columns are checked when the table is opened, so the error appears even though there is no
  // record to read.
  EXPECT_THAT(tables::menu(source), IsError(IngestError::missing_column("R_MENU", "RANG")));
  Values no_long = kAct;
  no_long.erase("NOM_LONG");
  // Both halves of the long label are gone, and the error names the first of them.
  no_long.erase("NOM_LONG2");
  source.tables["R_ACTE"] = table_of(no_long, {});
  EXPECT_THAT(tables::acts(source), IsError(IngestError::missing_column("R_ACTE", "NOM_LONG")));
  EXPECT_THAT(tables::incompatibilities(source), IsError(IngestError::missing_tables({"R_INCOMPATIBILITES"})));
  // Two records: the first is all defaults, the second changes only the code, so both carry the
  // same label.
  source.tables["R_PHASE"] = table_of({{"COD_PHASE", "0"}, {"LIBELLE", "Phase unique"}}, {{}, {{"COD_PHASE", "1"}}});
  EXPECT_THAT(tables::labels(source, "R_PHASE", "COD_PHASE"),
              IsOkAnd(::testing::ElementsAre(tables::LabelPair{"0", "Phase unique"}, tables::LabelPair{"1", "Phase unique"})));
  // The last character is the activity and the seven before it are the act code.
  EXPECT_THAT(tables::split_activity("T", "C", "AAFA0011"), IsOkAnd(std::pair{code("AAFA001"), ::ccam::testing::activity(1)}));
}

}  // namespace
}  // namespace ccam::ingest
