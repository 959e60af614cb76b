// Reading an official CCAM release into a reference: the bounds of an import from
// archives and the oldest day of history that an import keeps.
#pragma once

#include <cstdint>

#include "domain/date.h"

namespace ccam::ingest {

struct ArchiveLimits {
  // The summed length of every archive given (an equal sum passes); also the cap on
  // the bytes read out of one nested archive entry.
  std::uint64_t max_archive_bytes = 0;
  // Entries of each archive, nested archives included, each archive counted alone.
  std::uint64_t max_entries = 0;
  // Decompressed bytes read out of one table or text entry.
  std::uint64_t max_entry_bytes = 0;
  // Decompressed bytes shared by every read of one import.
  std::uint64_t max_total_bytes = 0;
  bool operator==(const ArchiveLimits&) const = default;
};

// The bounds of an import of an official release: 400 MiB of archives, 4,096 entries
// each, 2 GiB decompressed for one entry and 4 GiB in all.
inline constexpr ArchiveLimits kReleaseLimits{419'430'400, 4'096, 2'147'483'648, 4'294'967'296};

// 1 January of the year before the date's year; the date itself when that day
// cannot be represented.
domain::Date default_since(const domain::Date& today);

}  // namespace ccam::ingest
