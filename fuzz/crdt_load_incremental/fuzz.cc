// Applies arbitrary bytes as an incremental chunk to a small document. A refused chunk
// leaves the document exactly as it was; an accepted one applies again as a no-op, and
// its changes survive a save and load.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "../crdt_common/base_document.h"
#include "crdt/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> saved = fuzz_base_document().save();
  crdt::Document d = crdt::Document::load(saved).value();
  const auto input = std::span<const std::uint8_t>(data, size);
  auto applied = d.load_incremental(input);
  if (!applied) {
    if (d.save() != saved) std::abort();
    return 0;
  }
  auto again = d.load_incremental(input);
  if (!again || *again != 0) std::abort();
  auto reloaded = crdt::Document::load(d.save());
  if (!reloaded || reloaded->heads() != d.heads()) std::abort();
  return 0;
}
