// Reader of the CNAM tariff table of the CCAM (the "CCAM en Excel" sheet saved as CSV),
// from which the built-in snapshot is generated: every act with its chapter, label,
// activities, phases, the two tariff columns, reimbursement under conditions, prior
// agreement, modifier list and complements; the chapter tree from the headings; the
// modifier tariffs from the table at its end. Which grid reads which column, and which
// activities and practitioners each modifier is for, come from a reading of the
// modifiers' texts kept beside the rules (data/release81/modifiers.txt).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/nomenclature.h"
#include "result/result.h"

namespace ccam::tools {

// How the modifiers' texts are read, line by line as written (see modifiers.txt):
//   column GRIDS 1|2             the grids priced at the table's first tariff column ("Secteur 1 /
//                                adhérent OPTAM/OPTAM-ACO") or its second ("Hors secteur 1 / hors
//                                adhérent OPTAM/OPTAM-ACO")
//   modifier CODE ACTIVITIES | WORDS
//                                the activities of an act on which the modifier may be coded
//   price CODE ROW GRIDS | WORDS  in those grids the modifier adds what the ROW-th line of its text
//                                gives in the grid's column; elsewhere it has no tariff
// WORDS are the table's own words the reading rests on, found in one of the modifier's lines.
// GRIDS and ACTIVITIES are numbers, ranges (1-5) or lists of both; "*" is every grid.
struct ModifierReading {
  std::size_t line = 0;
  std::set<std::uint8_t> activities;
  std::string words;
};
struct PriceReading {
  std::size_t line = 0;
  domain::ModifierCode code;
  std::size_t row = 0;  // from 1, in the table's order of the modifier's lines
  std::set<std::uint16_t> grids;
  std::string words;
};
struct Readings {
  std::string name;                      // names the readings in errors
  std::map<std::uint16_t, int> columns;  // grid -> 1 or 2
  std::map<domain::ModifierCode, ModifierReading> modifiers;
  std::vector<PriceReading> prices;
};
// Errors: "NAME line N: what is wrong".
result::Result<Readings, std::string> parse_readings(std::string_view text, std::string name);

// RFC 4180 records: quoted fields may hold commas, doubled quotes and line breaks. Each
// record comes with the number of the line it starts on. An unclosed quote is an error.
struct CsvRecord {
  std::size_t line = 0;
  std::vector<std::string> fields;
};
result::Result<std::vector<CsvRecord>, std::string> csv_records(std::string_view text);

// A price cell in euros: "51.84", or "248, 15" as the table once writes it; nothing for an
// empty cell or a text such as "Non pris en charge".
std::optional<domain::Cents> table_euros(std::string_view cell);

// The reference the table describes, with the release, rules and labels of `base` (whose
// tariffs of the table's modifiers and modifier labels the table replaces), read as the
// readings say. Every act has one version from the release's history start on. Errors:
// "line N: what is wrong" for the table, "NAME line N: ..." for a reading.
result::Result<domain::Nomenclature, std::string> read_tariff_table(std::string_view csv,
                                                                    const domain::Nomenclature& base,
                                                                    const Readings& readings);

}  // namespace ccam::tools
