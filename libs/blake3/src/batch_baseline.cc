// The batch functions at the baseline of the processor: x86-64's SSE2 or whatever another
// architecture's compiler targets by default. Every processor runs them.
#include "batch.h"

namespace blake3::detail::baseline {

#include "batch_lanes.inc"

}  // namespace blake3::detail::baseline
