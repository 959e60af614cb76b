// The date every query of the CCAM page is made at: the billing simulation's tariff date
// ("Tarifs au"), read from its owner, which says when it may have changed.
#pragma once

#include <functional>

#include "api/records.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

struct TariffDate {
  Listenable& owner;
  std::function<api::CalendarDate()> read;
};

}  // namespace client::procedure_log
