// The two entry points of a reference import: a release supplied as ZIP archives held in
// memory, within limits, or laid out as files under a directory (no limits; no caller in
// the application uses it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "domain/date.h"
#include "domain/nomenclature.h"
#include "ingest/error.h"
#include "ingest/ingest.h"
#include "result/result.h"

namespace ccam::ingest {

// The archives are borrowed for the call and never copied (nested archives excepted).
[[nodiscard]] result::Result<domain::Nomenclature, IngestError> from_archives(
    std::span<const std::vector<std::uint8_t>> archives, const domain::Date& since,
    const ArchiveLimits& limits);

[[nodiscard]] result::Result<domain::Nomenclature, IngestError> from_directory(const std::filesystem::path& path,
                                                                               const domain::Date& since);

}  // namespace ccam::ingest
