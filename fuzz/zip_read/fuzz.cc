// Opens the input as a ZIP archive and reads every entry through small pieces: any input
// either reads or fails with an error, within fixed memory whatever sizes it declares.
#include <cstdint>
#include <cstdlib>

#include "zip/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = zip::Archive::open({data, size});
  if (!archive) return 0;
  std::uint64_t budget = std::uint64_t{8} << 20;
  std::uint8_t piece[4096];
  for (std::size_t i = 0; i < archive->entries().size() && i < 256; ++i) {
    if (!archive->locate(i)) continue;
    auto stream = archive->open_entry(i);
    if (!stream) continue;
    for (;;) {
      auto n = stream->read(piece);
      if (!n || *n == 0) break;
      if (*n > sizeof piece) std::abort();
      if (*n >= budget) return 0;
      budget -= *n;
    }
  }
  return 0;
}
