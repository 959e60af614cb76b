// How the database file is opened: kept apart from the database header so that the
// configuration can name it cheaply.
#pragma once

#include <cstdint>

namespace foundation::storage {

// How hard a commit waits for the disk. `full` syncs the log at every commit, so that a
// committed write (a failed PIN attempt, for one) survives a power cut; `normal` syncs only
// when the log moves into the file; `off` never syncs. A crash of the process loses nothing
// in any mode; only a power cut tells them apart. Production keeps `full`; tests that check
// no power cut pass a lighter mode to save the disk's flushes.
enum class Synchronous : std::uint8_t { full, normal, off };

struct StorageOptions {
  Synchronous synchronous = Synchronous::full;
};

}  // namespace foundation::storage
