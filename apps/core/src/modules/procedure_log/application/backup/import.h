// The import of a backup into the register: a plan that only adds (entries and templates
// already present are left out, list items are matched to local ones, profile pieces are
// taken only where the register has none) and the bounded batches it is written in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>
#include <vector>

#include "modules/procedure_log/application/backup/snapshot.h"
#include "modules/procedure_log/domain/catalog/catalog.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/entry/template.h"
#include "uuid/uuid.h"

namespace procedure_log::application::backup {

using IdSet = std::unordered_set<uuid::Uuid, domain::catalog::CatalogIndex::IdHash>;

// What the import needs to know of the register before planning.
struct LocalData {
  std::vector<domain::catalog::CatalogItem> catalog;  // archived items included
  IdSet entry_ids;                                    // soft-deleted entries included
  IdSet template_ids;
  std::set<std::uint32_t> favorite_chapters;
  bool has_billing_profile = false;
  bool has_redevance = false;          // a base rate other than 0 or a dated change
  bool has_optam_engagement = false;   // at least one dated entry
  bool has_payment_delay = false;      // other than the default 15 days
};

// What the import writes, each list in the backup's order.
struct ImportPlan {
  std::vector<domain::catalog::CatalogItem> catalog;
  std::vector<domain::entry::ProcedureEntry> entries;
  std::vector<domain::templates::ProcedureTemplate> templates;
  std::size_t skipped = 0;  // entries already in the register
  std::optional<domain::profile::BillingProfile> billing_profile;
  std::optional<domain::redevance::RedevanceSchedule> redevance;
  std::optional<domain::engagement::OptamEngagement> optam_engagement;
  std::optional<std::uint16_t> payment_delay_days;
  std::vector<std::uint32_t> favorite_chapters;  // ascending, not yet favourites
};

struct ImportReport {
  std::size_t entries_added = 0;
  std::size_t entries_skipped = 0;
  std::size_t templates_added = 0;
  std::size_t catalog_added = 0;
  bool billing_profile_imported = false;

  friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

// A fresh identifier for an added list item whose own and derived identifiers are taken.
using FreshId = uuid::Uuid (*)();
// A time-ordered version-7 identifier; a derived random-free one when no randomness can be
// drawn, so that planning never fails.
uuid::Uuid fresh_v7();

// Pure: the register as `local` found it, and the backup's snapshot.
[[nodiscard]] ImportPlan plan(const BackupSnapshot& backup, const LocalData& local, FreshId fresh = &fresh_v7);

// One repository transaction carries at most this many items and, past its first item,
// this many bytes of estimated size.
inline constexpr std::size_t kBatchItems = 200;
inline constexpr std::size_t kBatchBytes = 1'048'576;

std::size_t entry_size(const domain::entry::ProcedureEntry& entry);
std::size_t item_size(const domain::catalog::CatalogItem& item);
std::size_t template_size(const domain::templates::ProcedureTemplate& item);

// Consecutive slices of `items`: a slice closes before an item when it already holds
// kBatchItems or the item would take its total past kBatchBytes. No slice is empty.
template <class T, class SizeOf>
std::vector<std::span<const T>> batches(std::span<const T> items, SizeOf size_of) {
  std::vector<std::span<const T>> out;
  std::size_t start = 0;
  std::size_t total = 0;
  for (std::size_t j = 0; j < items.size(); ++j) {
    const std::size_t size = size_of(items[j]);
    const std::size_t held = j - start;
    if (held > 0 && (held >= kBatchItems || total + size > kBatchBytes)) {
      out.push_back(items.subspan(start, held));
      start = j;
      total = 0;
    }
    total += size;
  }
  if (start < items.size()) out.push_back(items.subspan(start));
  return out;
}

}  // namespace procedure_log::application::backup
