/*
 * Flattens one list entry of the register into the boundary's record: the item's own fields first,
 * then its usage count and the reference data held beside it.
 */
#include "interop/catalog/catalog.h"

#include "interop/procedure_log/procedure_log.h"

namespace interop::catalog {

api::CatalogItem item_to(const ::procedure_log::application::catalog_service::CatalogEntry& entry) {
  const auto& item = entry.item;
  api::CatalogItem out;
  out.id = item.id.to_string();
  out.kind = static_cast<api::CatalogKind>(static_cast<int>(item.kind));
  out.label = item.label;
  out.code = item.code;
  out.act_ids = procedure_log::id_texts(item.act_ids);
  // An item without a colour leaves the field unset, so it never passes for the colour numbered 0.
  if (item.color) out.color = static_cast<api::TagColor>(static_cast<int>(*item.color));
  out.display = item.display();
  out.archived = item.archived;
  out.usage_count = procedure_log::count_to(entry.usage);
  out.in_force = entry.in_reference;
  out.official_label = entry.reference_label;
  out.reference_price = entry.tariff_cents;
  return out;
}

}  // namespace interop::catalog
