// Parses a companions table; a parsed table lists every act once, in ascending
// order, each with 1 to 20 distinct companions of non-increasing frequency.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "companions/table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = ccam::companions::Companions::parse(text);
  if (!parsed) {
    if (parsed.error().line == 0 || parsed.error().message().empty()) std::abort();
    return 0;
  }
  const auto& acts = parsed->acts();
  for (std::size_t i = 0; i < acts.size(); ++i) {
    if (i > 0 && !(acts[i - 1].first < acts[i].first)) std::abort();
    const auto listed = parsed->of(acts[i].first);
    if (listed.empty() || listed.size() > ccam::companions::kMaxCompanions) std::abort();
    if (listed.size() != acts[i].second - parsed->start(i)) std::abort();
    for (std::size_t j = 0; j < listed.size(); ++j) {
      if (listed[j].act == acts[i].first || listed[j].frequency < 1 || listed[j].frequency > 10'000)
        std::abort();
      if (j > 0 && listed[j].frequency > listed[j - 1].frequency) std::abort();
    }
  }
  return 0;
}
