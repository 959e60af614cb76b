// Applies arbitrary bytes as canonical changes (the form exchanged with peers) to a small
// document: the input is split on a marker into several changes. A refused batch leaves
// the document as it was; an accepted one survives a save and load.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "../crdt_common/base_document.h"
#include "crdt/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> saved = fuzz_base_document().save();
  crdt::Document d = crdt::Document::load(saved).value();
  std::vector<std::vector<std::uint8_t>> changes(1);
  static constexpr std::uint8_t kMarker[] = {0xFE, 0xED};
  const std::span<const std::uint8_t> in(data, size);
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (i + 1 < in.size() && in[i] == kMarker[0] && in[i + 1] == kMarker[1]) {
      changes.emplace_back();
      ++i;
    } else {
      changes.back().push_back(in[i]);
    }
  }
  auto applied = d.apply_changes(changes);
  if (!applied) {
    if (d.save() != saved) std::abort();
    return 0;
  }
  auto reloaded = crdt::Document::load(d.save());
  if (!reloaded || reloaded->heads() != d.heads()) std::abort();
  return 0;
}
