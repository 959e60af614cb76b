// Beside the embedded text, in the library that carries it.
#include "companions/table.h"

namespace ccam::companions::table {

result::Result<Companions, CompanionsError> bundled() { return Companions::parse(bundled_text()); }

}  // namespace ccam::companions::table
