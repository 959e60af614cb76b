// Adds the input as a release archive under small limits, then reads every table it
// indexed through the dBASE reader and every text whole: failures are errors, and no
// read passes the limits.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ingest/dbf.h"
#include "ingest/source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ccam::ingest;
  const ArchiveLimits limits{1 << 20, 64, 1 << 18, 1 << 20};
  ArchiveSource source(limits);
  if (!source.add(std::span(data, size), true)) return 0;
  std::vector<Key> keys;
  for (const auto& [key, at] : source.entries()) keys.push_back(key);
  for (const Key& key : keys) {
    if (key.kind == Kind::Txt) {
      (void)source.metadata(key.stem);
      continue;
    }
    auto reader = source.table(key.stem);
    if (!reader) continue;
    auto table = dbf::Table::open(key.stem, std::move(*reader));
    if (!table) continue;
    for (;;) {
      auto record = table->next_record();
      if (!record || !*record) break;
      for (const auto& c : table->columns()) (void)(*record)->text(c);
    }
  }
  if (source.budget_left() > limits.max_total_bytes) std::abort();
  return 0;
}
