// The fee collection page's records: the entries awaiting payment with the amount typed
// matched against their suggestions, and the priced acts of one entry.
#pragma once

#include <vector>

#include "api/records.h"
#include "modules/procedure_log/application/collection/collection.h"
#include "modules/procedure_log/application/priced_acts/priced_acts.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"

namespace interop::collection {

namespace listing = ::procedure_log::application::collection;

// Labels from the user's lists as they are now; counts saturate.
api::CollectionListing listing_to(const listing::CollectionListing& listing,
                                  const ::procedure_log::domain::catalog::CatalogIndex& index);
api::PricedAct priced_act_to(const ::procedure_log::application::priced_acts::PricedAct& act);

}  // namespace interop::collection
