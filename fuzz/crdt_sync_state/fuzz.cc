// A persisted sync state: any bytes decode (a fresh state when they are not a state), and
// what decodes re-encodes to bytes that decode to the same state.
#include <cstdint>
#include <cstdlib>

#include "crdt/sync.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const crdt::SyncState s = crdt::SyncState::decode({data, size});
  const auto bytes = s.encode();
  const crdt::SyncState again = crdt::SyncState::decode(bytes);
  if (again.shared_heads() != s.shared_heads() || again.encode() != bytes || again.their_heads())
    std::abort();
  return 0;
}
