/*
 * Both imports take the same two steps: open the input as a table source, then assemble the
 * reference from it and the history start. A source that cannot be opened returns its error before
 * assembly begins.
 */
#include "ingest/entry.h"

#include "ingest/assemble.h"
#include "ingest/source.h"

namespace ccam::ingest {

result::Result<domain::Nomenclature, IngestError> from_archives(std::span<const std::vector<std::uint8_t>> archives,
                                                                const domain::Date& since,
                                                                const ArchiveLimits& limits) {
  RESULT_TRY(ArchiveSource source, archive_source(archives, limits));
  return assemble::assemble(source, since);
}

result::Result<domain::Nomenclature, IngestError> from_directory(const std::filesystem::path& path,
                                                                 const domain::Date& since) {
  // Unlike the archive path, no limits are passed here.
  RESULT_TRY(DirectorySource source, directory_source(path));
  return assemble::assemble(source, since);
}

}  // namespace ccam::ingest
