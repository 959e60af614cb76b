// Reads a reminders document; a document that reads gives reminders with unique
// ids and non-empty selectors, and drives the completeness suggestions over the
// built-in reference without fault.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "completeness/suggest.h"
#include "storage/snapshot.h"

namespace {

// Decoded once per process and shared by all inputs, which only read it.
const ccam::domain::Nomenclature& reference() {
  static const ccam::domain::Nomenclature n = *ccam::storage::bundled();
  return n;
}

// The claim is fixed, so the input varies nothing but the reminders, and a failure depends on the
// document alone.
ccam::billing::Claim claim() {
  const auto date = *ccam::domain::Date::from_ymd(2026, 2, 1);
  ccam::billing::Claim c{.lines = {},
                         .date = date,
                         .grid = ccam::domain::GridCode{1},
                         .default_activity = *ccam::domain::ActivityCode::create(1)};
  for (const char* code : {"AAJA006", "NBCA005", "MDCA002", "JQGA003", "YYYY188"})
    c.lines.push_back({.act = *ccam::domain::ActCode::from_str(code)});
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = ccam::completeness::reminders::Reminders::parse(text);
  if (!parsed) {
    if (parsed.error().message().empty()) std::abort();
    return 0;
  }
  std::set<std::string> ids;
  for (const auto& r : parsed->list()) {
    // Insertion reports false for an id already present, so a repeated id aborts.
    if (!ids.insert(r.id).second) std::abort();
    if (r.suggest.codes.empty() && r.suggest.chapters.empty()) std::abort();
    // A reminder may have no condition at all, but a condition that is present must name at least
    // one code or chapter.
    if (r.when && r.when->codes.empty() && r.when->chapters.empty()) std::abort();
  }
  const auto c = claim();
  std::set<ccam::domain::ActCode> seen;
  for (const auto& s : ccam::completeness::suggest(reference(), *parsed, c)) {
    // The line is an index into the claim, so it must be below the line count, and each act may be
    // suggested once across the whole claim.
    if (s.line >= c.lines.size() || !seen.insert(s.act).second) std::abort();
    // An act already billed on any line must not be suggested.
    for (const auto& l : c.lines)
      if (l.act == s.act) std::abort();
  }
  return 0;
}
