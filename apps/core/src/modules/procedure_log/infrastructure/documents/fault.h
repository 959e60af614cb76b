// A seam for tests of the repositories' batches: asked after each element of a batch is
// written, it may fail the write there, so that the rollback of the whole batch shows.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "crdt/types.h"

namespace procedure_log::infrastructure {

using WriteFault = std::function<std::optional<::crdt::Error>(std::size_t index)>;

}  // namespace procedure_log::infrastructure
