// Replays fuzz inputs (files, or every file of the folders given) through the libFuzzer
// entry point of the fuzz target named first, so the seed corpora run as ordinary tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "replay_entries.h"

namespace fs = std::filesystem;

// Returns false only when the file cannot be opened. The target's return value is ignored, because
// a broken check aborts the whole process.
static bool replay(const FuzzEntry& entry, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  entry.test_one_input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

int main(int argc, char** argv) {
  const auto& entries = fuzz_entries();
  // Without a target name argv[1] is null, so the search is skipped and the usage error follows.
  const auto entry = argc < 2 ? entries.end() : std::find_if(entries.begin(), entries.end(), [&](const FuzzEntry& e) {
                      return std::strcmp(e.name, argv[1]) == 0;
                    });
  if (entry == entries.end()) {
    std::fprintf(stderr, "usage: %s FUZZ_TARGET INPUT...: no such fuzz target\n", argv[0]);
    return 1;
  }
  // Runs before the loop because it receives pointers to argc and argv and may change them.
  if (entry->initialize) entry->initialize(&argc, &argv);
  std::size_t count = 0;
  bool ok = true;
  for (int i = 2; i < argc; ++i) {
    const fs::path arg(argv[i]);
    std::vector<fs::path> files;
    if (fs::is_directory(arg)) {
      for (const auto& item : fs::recursive_directory_iterator(arg))
        if (item.is_regular_file()) files.push_back(item.path());
      // Directory iteration has no specified order; sorting makes runs repeatable.
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(arg);
    }
    for (const auto& f : files) {
      // replay() stands first so that an earlier failure does not skip the remaining files.
      ok = replay(*entry, f) && ok;
      ++count;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  // An empty folder fails the run instead of passing with nothing tested.
  if (count == 0) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  return ok ? 0 : 1;
}
