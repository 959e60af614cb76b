// Erasure planning: what an erasure of chosen parts of the register deletes, updates and
// reports, and the inventory of what the register holds. Pure functions over the
// register's current content; the erase service reads the register and carries out the plan.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "modules/procedure_log/domain/catalog/catalog.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/entry/template.h"
#include "modules/procedure_log/domain/values/values.h"
#include "uuid/uuid.h"

namespace procedure_log::application::erase {

using domain::catalog::CatalogKind;

// What to erase.
struct EraseScope {
  std::set<CatalogKind> catalogs;  // the user lists whose unreferenced items go
  bool entries = false;            // every entry, soft-deleted ones included
  bool templates = false;
  bool profile = false;  // billing profile, redevance, OPTAM engagement, payment delay
  bool operator==(const EraseScope&) const = default;
};

struct CatalogErasure {
  CatalogKind kind = CatalogKind::pathology;
  std::uint64_t erased = 0;
  std::uint64_t kept = 0;  // stay because something not erased refers to them
  bool operator==(const CatalogErasure&) const = default;
};

struct ErasureReport {
  std::uint64_t entries = 0;
  std::uint64_t deleted_entries = 0;  // of those, the ones already soft-deleted
  std::uint64_t templates = 0;
  std::vector<CatalogErasure> catalogs;  // one per kind of the scope, in kind order
  std::uint64_t unlinked = 0;            // surgery types that lose erased codification references
  bool profile_cleared = false;
  bool operator==(const ErasureReport&) const = default;
};

struct ErasePlan {
  std::vector<uuid::Uuid> entry_ids;
  std::vector<uuid::Uuid> template_ids;
  std::vector<domain::catalog::CatalogItem> updated_items;  // act lists shortened
  std::vector<uuid::Uuid> catalog_ids;
  ErasureReport report;
  bool clear_profile = false;
};

struct RegisterInventory {
  std::uint64_t entries = 0;
  std::uint64_t deleted_entries = 0;
  std::uint64_t templates = 0;
  std::array<std::pair<CatalogKind, std::uint64_t>, 6> catalogs{};  // every kind, in kind order
  bool profile_set = false;
  bool operator==(const RegisterInventory&) const = default;
};

// The erasure's view of the register; it borrows the lists it is given.
struct LocalData {
  std::span<const domain::entry::ProcedureEntry> entries;  // soft-deleted ones included
  std::span<const domain::templates::ProcedureTemplate> templates;
  std::span<const domain::catalog::CatalogItem> catalog;  // archived ones included
  bool profile_set = false;
};

// The six kinds in their declaration order.
inline constexpr std::array<CatalogKind, 6> kCatalogKinds = {
    CatalogKind::pathology,    CatalogKind::surgery_type, CatalogKind::laboratory,
    CatalogKind::codification, CatalogKind::tag,          CatalogKind::adverse_event_type};

namespace plan {

ErasePlan plan(const LocalData& data, const EraseScope& scope);
RegisterInventory inventory(const LocalData& data);

}  // namespace plan

}  // namespace procedure_log::application::erase
