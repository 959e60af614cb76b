// The entry points the replay program knows: each fuzz target's, under the target's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzEntry {
  const char* name;
  int (*test_one_input)(const std::uint8_t* data, std::size_t size);
  int (*initialize)(int* argc, char*** argv);  // null where the target has none
};

const std::vector<FuzzEntry>& fuzz_entries();
