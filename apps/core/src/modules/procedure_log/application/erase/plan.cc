/*
 * Works out an erasure from the register's content without changing it. References held by the
 * entries and templates that stay are collected first; catalog items in scope are then split into
 * kept and erased, and surviving items lose their links to the erased ones. The report is filled
 * in alongside the lists of ids and items to write, so its numbers describe that plan.
 */
#include "modules/procedure_log/application/erase/plan.h"

#include <algorithm>
#include <unordered_set>

#include "modules/procedure_log/domain/catalog/catalog_index.h"

namespace procedure_log::application::erase::plan {

namespace {
using IdSet = std::unordered_set<uuid::Uuid, domain::catalog::CatalogIndex::IdHash>;
}  // namespace

ErasePlan plan(const LocalData& data, const EraseScope& scope) {
  ErasePlan out;

  // Only what stays may protect a list item; the act lists of the items themselves do not.
  IdSet protected_ids;
  // Soft-deleted entries protect their items too, since they stay in the register and still refer
  // to them.
  if (!scope.entries)
    for (const auto& entry : data.entries)
      for (const auto& id : entry.content.references()) protected_ids.insert(id);
  if (!scope.templates)
    for (const auto& item : data.templates)
      for (const auto& id : item.content.references()) protected_ids.insert(id);

  // Creates a line for every kind in scope, so a list with nothing to erase is still reported,
  // with zeros.
  for (const CatalogKind kind : kCatalogKinds)
    if (scope.catalogs.contains(kind)) out.report.catalogs.push_back(CatalogErasure{kind, 0, 0});
  const auto erasure_of = [&](CatalogKind kind) -> CatalogErasure& {
    // The search succeeds because callers pass only kinds in scope, which were added above. The
    // reference stays valid because the vector no longer grows.
    return *std::find_if(out.report.catalogs.begin(), out.report.catalogs.end(),
                         [&](const CatalogErasure& c) { return c.kind == kind; });
  };

  IdSet erased;
  for (const auto& item : data.catalog) {
    if (!scope.catalogs.contains(item.kind)) continue;
    CatalogErasure& counts = erasure_of(item.kind);
    if (protected_ids.contains(item.id)) {
      ++counts.kept;
    } else {
      ++counts.erased;
      out.catalog_ids.push_back(item.id);
      erased.insert(item.id);
    }
  }

  // Needs its own pass once the erased set is complete, because an item may come before the act it
  // lists.
  if (!erased.empty()) {
    for (const auto& item : data.catalog) {
      if (erased.contains(item.id)) continue;
      // Items that lose no link are not rewritten. With acts A, B and C, of which B is erased, the
      // item is saved with A and C.
      if (std::none_of(item.act_ids.begin(), item.act_ids.end(), [&](const auto& id) { return erased.contains(id); }))
        continue;
      // The view is read-only, so the change is made on a copy.
      domain::catalog::CatalogItem updated = item;
      std::erase_if(updated.act_ids, [&](const auto& id) { return erased.contains(id); });
      out.updated_items.push_back(std::move(updated));
    }
  }
  out.report.unlinked = out.updated_items.size();

  if (scope.entries) {
    out.entry_ids.reserve(data.entries.size());
    for (const auto& entry : data.entries) {
      out.entry_ids.push_back(entry.id);
      if (entry.deleted_at) ++out.report.deleted_entries;
    }
    out.report.entries = out.entry_ids.size();
  }
  if (scope.templates) {
    out.template_ids.reserve(data.templates.size());
    for (const auto& item : data.templates) out.template_ids.push_back(item.id);
    out.report.templates = out.template_ids.size();
  }
  // An untouched profile is not cleared, and the report does not claim it was.
  out.clear_profile = scope.profile && data.profile_set;
  out.report.profile_cleared = out.clear_profile;
  return out;
}

RegisterInventory inventory(const LocalData& data) {
  RegisterInventory out;
  out.entries = data.entries.size();
  out.deleted_entries = static_cast<std::uint64_t>(
      std::count_if(data.entries.begin(), data.entries.end(), [](const auto& e) { return e.deleted_at.has_value(); }));
  out.templates = data.templates.size();
  for (std::size_t i = 0; i < kCatalogKinds.size(); ++i) out.catalogs[i] = {kCatalogKinds[i], 0};
  // Uses the kind's numeric value as the index, so the enumerators must run from 0 in the same
  // order as kCatalogKinds. A new kind means extending both the list and the array.
  for (const auto& item : data.catalog) ++out.catalogs[static_cast<std::size_t>(item.kind)].second;
  out.profile_set = data.profile_set;
  return out;
}

}  // namespace procedure_log::application::erase::plan
