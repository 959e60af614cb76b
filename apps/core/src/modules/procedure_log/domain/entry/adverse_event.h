// The adverse event recorded on an entry. A type kept while `occurred` is off is not a
// reference to its list item.
#pragma once

#include <optional>
#include <string>

#include "modules/procedure_log/domain/values/values.h"
#include "uuid/uuid.h"

namespace procedure_log::domain::adverse_event {

struct AdverseEvent {
  bool occurred = false;
  std::optional<uuid::Uuid> type_id;  // an adverse-event-type list item
  std::optional<AdverseEventSeverity> severity;
  std::string description;

  friend bool operator==(const AdverseEvent&, const AdverseEvent&) = default;
};

}  // namespace procedure_log::domain::adverse_event
