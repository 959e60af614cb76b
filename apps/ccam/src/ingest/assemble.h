// The assembly of a release into a reference: it reads every table through the source
// and returns the finished reference, or the first failure. Defined with the assembly
// itself; the entry points are its only callers.
#pragma once

#include "domain/date.h"
#include "domain/nomenclature.h"
#include "ingest/source.h"

namespace ccam::ingest::assemble {

[[nodiscard]] IngestResult<domain::Nomenclature> assemble(TableSource& source, const domain::Date& since);

}  // namespace ccam::ingest::assemble
