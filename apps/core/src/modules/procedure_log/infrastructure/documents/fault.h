// Seams for tests of the repositories' batches: asked after each element of a batch is
// written, a write fault may fail the write there, so that the rollback of the whole batch
// shows.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "crdt/types.h"

namespace procedure_log::infrastructure {

using WriteFault = std::function<std::optional<::crdt::Error>(std::size_t index)>;

// Asked before each entry a stored change is read back for the kept list; it may throw
// there (out of memory), after the change is stored.
using ReadBackFault = std::function<void(std::size_t index)>;

}  // namespace procedure_log::infrastructure
