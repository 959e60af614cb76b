// The erase area's records: the scope the user chose, and the reports and the inventory
// with their counts saturated to 32 bits.
#pragma once

#include "api/records.h"
#include "modules/procedure_log/application/erase/plan.h"

namespace interop::erase {

// The kinds become a set: sorted, each once.
::procedure_log::application::erase::EraseScope scope_from(const api::EraseScope& scope);
api::EraseReport report_to(const ::procedure_log::application::erase::ErasureReport& report);
api::DataInventory inventory_to(const ::procedure_log::application::erase::RegisterInventory& inventory);

}  // namespace interop::erase
