// Imports the input as a whole release archive under small limits: every failure is an
// error with its text, and a reference that passes holds what the import promises (acts
// in code order with versions, at least 1,000 in force on its effective date).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ingest/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ccam::ingest;
  const ArchiveLimits limits{1 << 20, 64, 1 << 20, 1 << 22};
  const std::vector<std::vector<std::uint8_t>> archives{std::vector<std::uint8_t>(data, data + size)};
  auto reference = from_archives(archives, *ccam::domain::Date::from_ymd(2020, 1, 1), limits);
  if (!reference) {
    if (reference.error().message().empty() && reference.error().kind != IngestError::Kind::Io) std::abort();
    return 0;
  }
  const auto& acts = reference->acts();
  for (std::size_t i = 0; i < acts.size(); ++i) {
    if (acts[i].versions().empty() || (i > 0 && !(acts[i - 1].code() < acts[i].code()))) std::abort();
  }
  if (reference->acts_in_force(reference->release().effective_date).size() < 1000) std::abort();
  return 0;
}
