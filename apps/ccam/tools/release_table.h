// Reader of the CNAM tariff table of the CCAM (the "CCAM en Excel" sheet saved as CSV),
// from which the built-in snapshot is generated: every act with its chapter, label,
// activities, phases, the two tariff columns, reimbursement under conditions, prior
// agreement, modifier list and complements; the chapter tree from the headings; the
// modifier tariffs from the table at its end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/nomenclature.h"
#include "result/result.h"

namespace ccam::tools {

// The table's first tariff column ("Secteur 1 / adhérent OPTAM/OPTAM-ACO") and its second
// ("Hors secteur 1 / hors adhérent OPTAM/OPTAM-ACO").
inline constexpr std::uint16_t kFirstColumnGrid = 1;
inline constexpr std::uint16_t kSecondColumnGrid = 2;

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
// tariffs of the table's modifiers and modifier labels the table replaces). Every act has
// one version from the release's history start on. Errors: "line N: what is wrong".
result::Result<domain::Nomenclature, std::string> read_tariff_table(std::string_view csv,
                                                                    const domain::Nomenclature& base);

}  // namespace ccam::tools
