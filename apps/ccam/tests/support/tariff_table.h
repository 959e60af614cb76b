// The tariff rows of the CNAM table the build embeds (data/release81/ccam.csv), read on
// their own terms, for the tests that check the built-in reference against it.
#pragma once

#include <string>
#include <vector>

namespace ccam::testing {

// One row with an activity and a phase: its act (the last code above it), and the text of
// both tariff columns as the table writes them.
struct TariffRow {
  std::size_t line = 0;
  std::string act;
  unsigned activity = 0;
  unsigned phase = 0;
  std::string first;   // "Secteur 1 / adhérent OPTAM/OPTAM-ACO"
  std::string second;  // "Hors secteur 1 / hors adhérent OPTAM/OPTAM-ACO"
};

// The table carried in the source tree.
std::string carried_table();

// A chapter heading ends an act; of a repeated (act, activity, phase) the first row counts.
std::vector<TariffRow> tariff_rows(const std::string& table);

}  // namespace ccam::testing
