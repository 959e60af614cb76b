// Decodes a document generation as a peer sends it; one that decodes survives a round trip.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "foundation/crdt/generation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using foundation::crdt::Generation;
  auto decoded = Generation::decode(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;
  const auto encoded = decoded->encode();
  auto again = Generation::decode(encoded);
  if (!again || again->id() != decoded->id() || again->heads != decoded->heads ||
      again->steps != decoded->steps || again->cleared != decoded->cleared || again->encode() != encoded) {
    std::abort();
  }
  return 0;
}
