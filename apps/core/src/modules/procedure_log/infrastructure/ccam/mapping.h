// The coding library's issues as the register's billing issues.
#pragma once

#include <optional>

#include "billing/issue.h"
#include "modules/procedure_log/domain/reference/act_reference.h"

namespace procedure_log::infrastructure::ccam::mapping {

// The same kind with its payload; none when a code does not fit the register's form
// (an activity outside 1 to 9, a phase outside 0 to 9, a modifier not 0-9 or A-Z).
std::optional<domain::reference::BillingIssue> issue(const ::ccam::billing::Issue& issue);

}  // namespace procedure_log::infrastructure::ccam::mapping
