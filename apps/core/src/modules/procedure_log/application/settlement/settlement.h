// Settlements: the payment state of an entry as the fee side computes it from the entry's
// fee quote. The register shows it; the fee calculator implements it.
#pragma once

#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/payment/settled.h"

namespace procedure_log::application::settlement {

class Settlements {
 public:
  virtual ~Settlements() = default;
  virtual domain::payment::Settled of(const domain::entry::ProcedureEntry& entry) const = 0;
  // The entry's state held by these settlements, unchanged for as long as they live, so
  // that a listing reads it in place; none when they hold none (then `of` computes it).
  virtual const domain::payment::Settled* kept(const domain::entry::ProcedureEntry& /*entry*/) const {
    return nullptr;
  }
};

}  // namespace procedure_log::application::settlement
