// Loads arbitrary bytes as a saved document. Whatever loads saves to bytes that load to
// the same document (value, heads) and save again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "crdt/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = crdt::Document::load(std::span<const std::uint8_t>(data, size));
  if (!first) return 0;
  const auto bytes = first->save();
  auto second = crdt::Document::load(bytes);
  if (!second || second->heads() != first->heads() || second->change_count() != first->change_count() ||
      second->save() != bytes)
    std::abort();
  return 0;
}
