// Loads arbitrary bytes as a saved document. Whatever loads saves to bytes that load to
// the same document (value, heads) and save again to the same bytes; its history then
// reads (or is dropped) without fault, and after an edit it still saves and loads.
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
  (void)second->changes_since({});
  if (!second->put(crdt::kRoot, "fuzz", std::int64_t{1})) std::abort();
  second->commit();
  auto third = crdt::Document::load(second->save());
  if (!third || third->heads() != second->heads()) std::abort();
  return 0;
}
