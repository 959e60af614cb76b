// The short title of each fee rule, for the fee-rule screen, the lists and the exports.
#pragma once

#include <QtCore/qstring.h>

#include "api/records.h"

namespace client::procedure_log {

struct AlertRuleLabels {
  static QString alertRule(api::ComplianceRule rule);
};

}  // namespace client::procedure_log
