// Decodes a stored vault record; a record that decodes re-encodes to bytes that
// decode to the same record.
#include <cstdint>
#include <cstdlib>

#include "foundation/vault/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = foundation::vault::VaultRecord::decode({data, size});
  if (!first) return 0;
  const auto bytes = first->encode();
  auto second = foundation::vault::VaultRecord::decode(bytes);
  if (!second || !(*second == *first) || second->encode() != bytes) std::abort();
  return 0;
}
