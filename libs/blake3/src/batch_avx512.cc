// The batch functions built with AVX-512 (sixteen lanes to a register), by this file's own
// flags. Reached only through the dispatcher, where the processor and the system run
// AVX-512F and AVX-512VL.
#include "batch.h"

namespace blake3::detail::avx512 {

#include "batch_lanes.inc"

}  // namespace blake3::detail::avx512
