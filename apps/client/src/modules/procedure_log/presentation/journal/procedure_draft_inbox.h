// The one-slot hand-over of a prepared entry to the journal: the billing simulator puts
// an input (replacing one not yet taken), the next journal opened takes it as a new entry.
#pragma once

#include <optional>
#include <utility>

#include "api/records.h"

namespace client::procedure_log {

class ProcedureDraftInbox {
 public:
  void put(api::ProcedureInput input) { slot_ = std::move(input); }
  // The held input, leaving the slot empty.
  std::optional<api::ProcedureInput> take() { return std::exchange(slot_, std::nullopt); }
  bool holds() const { return slot_.has_value(); }

 private:
  std::optional<api::ProcedureInput> slot_;
};

}  // namespace client::procedure_log
