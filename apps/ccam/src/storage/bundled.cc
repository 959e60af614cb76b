/*
 * Decodes the bytes of bundled_bytes() into a nomenclature or an error.
 */
#include "storage/snapshot.h"

namespace ccam::storage {

result::Result<domain::Nomenclature, SnapshotError> bundled() { return decode(bundled_bytes()); }

}  // namespace ccam::storage
