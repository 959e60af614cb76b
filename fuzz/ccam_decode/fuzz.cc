// Decodes a reference snapshot; a decoded reference encodes to bytes that decode
// to an equal reference and encode to the same bytes again.
#include <cstdint>
#include <cstdlib>

#include "storage/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = ccam::storage::decode({data, size});
  if (!first) return 0;
  // The lookups that walk the tree and the caches stay finite on any decoded data.
  if (!first->acts().empty()) {
    const auto& act = first->acts().front();
    (void)first->chapter_path(act.versions().front());
    (void)first->incompatible_with(act.code());
  }
  (void)first->chapter_act_counts(first->release().effective_date);
  const auto bytes = ccam::storage::encode(*first);
  auto second = ccam::storage::decode(bytes);
  if (!second || !(*second == *first) || ccam::storage::encode(*second) != bytes) std::abort();
  return 0;
}
