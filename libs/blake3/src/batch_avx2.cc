// The batch functions built with AVX2 (eight lanes to a register), by this file's own
// flags. Reached only through the dispatcher, where the processor and the system run AVX2.
#include "batch.h"

namespace blake3::detail::avx2 {

#include "batch_lanes.inc"

}  // namespace blake3::detail::avx2
