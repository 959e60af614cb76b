// Reads arbitrary bytes as each stored record of the sync progress: a kept record, a list
// of confirmed heads and a last sync time. Each must decode to none or to a value that
// encodes and decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "foundation/sync/progress.h"

namespace progress = foundation::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto kept = progress::decode_kept(bytes)) {
    if (kept->value.size() > size) std::abort();
    if (progress::decode_kept(progress::encode_kept(kept->step, kept->value)) != kept) std::abort();
  }
  if (auto heads = progress::decode_heads(bytes)) {
    if (heads->size() * 33 > size) std::abort();
    if (progress::decode_heads(progress::encode_heads(*heads)) != heads) std::abort();
  }
  if (auto time = progress::decode_last_synced(bytes)) {
    if (progress::decode_last_synced(progress::encode_last_synced(*time)) != time) std::abort();
  }
  return 0;
}
