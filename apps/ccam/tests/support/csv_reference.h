// A full-scale reference for tests and benchmarks, read in place from the public
// CSV rendering of the CCAM (acts, activities, phases, two tariff grids and the
// chapter headings), with the rules and labels of the built-in reference.
#pragma once

#include <filesystem>
#include <string>

#include "domain/nomenclature.h"
#include "result/result.h"

namespace ccam::testing {

// Relative to the shared data folder.
inline constexpr const char* kCsvReferencePath = "ccam/instamedsolutions-rpps_api/v81/ccam.csv";

// Tariff "Secteur 1 / OPTAM" goes to grid 1, the other to grid 2; every act has one
// version from 2025-01-01 on. Errors name the file or the first malformed line.
result::Result<domain::Nomenclature, std::string> csv_reference(const std::filesystem::path& csv);

}  // namespace ccam::testing
