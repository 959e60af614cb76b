// Reads an editing trace ({"endContent": ..., "txns": [{"patches": [[pos, del, text]]}]})
// from a gzip file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace bench_crdt {

struct Patch {
  std::size_t pos = 0;
  std::size_t del = 0;
  std::string insert;  // UTF-8
};

struct Trace {
  std::string end_content;
  std::vector<Patch> patches;  // in order; each txn's patches already in applying order
};

std::optional<Trace> read_trace(const std::string& gz_path);

}  // namespace bench_crdt
