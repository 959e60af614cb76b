/*
 * Carries an erase request inwards and its results outwards. The chosen kinds and switches become
 * the core's scope, and the erasure report and the inventory come back as boundary records, with
 * each kind crossing by its number.
 */
#include "interop/erase/erase.h"

#include "interop/procedure_log/procedure_log.h"

namespace interop::erase {

namespace {

namespace plan = ::procedure_log::application::erase;

// Both enumerations list the six kinds in the same order.
api::CatalogKind erase_kind_to(plan::CatalogKind kind) {
  // The number is not checked, so a kind added to one enumeration must take the same place in the
  // other.
  return static_cast<api::CatalogKind>(static_cast<int>(kind));
}

}  // namespace

plan::EraseScope scope_from(const api::EraseScope& scope) {
  plan::EraseScope out;
  // Kinds sent as 2, 0, 2 leave 0 and 2 in the scope, so a repeat cannot erase a list twice.
  for (api::CatalogKind kind : scope.catalogs)
    out.catalogs.insert(static_cast<plan::CatalogKind>(static_cast<int>(kind)));
  out.entries = scope.procedures;
  out.templates = scope.templates;
  out.profile = scope.billing_profile;
  return out;
}

api::EraseReport report_to(const plan::ErasureReport& report) {
  using procedure_log::count_to;
  api::EraseReport out;
  out.procedures = count_to(report.entries);
  out.deleted_procedures = count_to(report.deleted_entries);
  out.templates = count_to(report.templates);
  out.catalogs.reserve(report.catalogs.size());
  for (const auto& c : report.catalogs)
    out.catalogs.push_back(api::CatalogErasure{erase_kind_to(c.kind), count_to(c.erased), count_to(c.kept)});
  out.unlinked_surgery_types = count_to(report.unlinked);
  out.billing_profile = report.profile_cleared;
  return out;
}

api::DataInventory inventory_to(const plan::RegisterInventory& inventory) {
  using procedure_log::count_to;
  api::DataInventory out;
  out.procedures = count_to(inventory.entries);
  out.deleted_procedures = count_to(inventory.deleted_entries);
  out.templates = count_to(inventory.templates);
  out.catalogs.reserve(inventory.catalogs.size());
  // Rows follow the order of the inventory's own container, and a kind it does not hold gets no
  // row rather than a zero.
  for (const auto& [kind, count] : inventory.catalogs)
    out.catalogs.push_back(api::CatalogCount{erase_kind_to(kind), count_to(count)});
  out.billing_profile = inventory.profile_set;
  return out;
}

}  // namespace interop::erase
