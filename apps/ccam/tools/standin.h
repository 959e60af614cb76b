// Reader of the readable stand-in reference (data/standin.txt), from which the test
// programs' built-in snapshot is generated; its syntax also gives the rules and labels that
// go with the tariff table (data/release81/rules.txt).
#pragma once

#include <string>
#include <string_view>

#include "domain/nomenclature.h"
#include "result/result.h"

namespace ccam::tools {

// The reference the text describes, or "line N: what is wrong".
result::Result<domain::Nomenclature, std::string> parse_standin(std::string_view text);

}  // namespace ccam::tools
