// Reads arbitrary text as a stored journal layout. Reading never fails, and what is
// read encodes to a text that reads back to the same layout.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "modules/procedure_log/data/journal_table_layout_codec.h"

using client::procedure_log::JournalTableLayoutCodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto layout = JournalTableLayoutCodec::decode(text);
  if (layout.columns().empty()) std::abort();
  const std::string encoded = JournalTableLayoutCodec::encode(layout);
  if (JournalTableLayoutCodec::decode(encoded) != layout) std::abort();
  return 0;
}
