// Reads a stored snapshot's plaintext as a piece list; one that decodes survives a round trip.
// Cuts the same bytes into pieces, which must cover them in bounded sizes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "foundation/storage/snapshot_shards.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pieces = foundation::storage::pieces;
  const std::span<const std::uint8_t> bytes(data, size);
  auto decoded = pieces::decode_list(bytes);
  if (decoded && *decoded) {
    const auto encoded = pieces::encode_list(**decoded);
    if (!std::equal(encoded.begin(), encoded.end(), bytes.begin(), bytes.end())) std::abort();
  }
  std::size_t start = 0;
  for (const std::size_t end : pieces::cut(bytes)) {
    if (end <= start || end - start > pieces::kMaxBytes) std::abort();
    start = end;
  }
  if (start != size) std::abort();
  return 0;
}
