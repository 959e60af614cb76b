// BackupSnapshot: everything one backup workbook holds, built by the backup service for
// writing and by the workbook reader when a backup is read back.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "calendar/date_time.h"
#include "modules/procedure_log/domain/catalog/catalog.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/entry/template.h"
#include "modules/procedure_log/domain/fees/engagement.h"
#include "modules/procedure_log/domain/fees/profile.h"
#include "modules/procedure_log/domain/fees/redevance.h"

namespace procedure_log::application::backup {

struct BackupSnapshot {
  calendar::UtcDateTime created_at;
  // Live entries only (no deletion time), by surgery date, creation time and id.
  std::vector<domain::entry::ProcedureEntry> entries;
  // Every list item, archived ones included.
  std::vector<domain::catalog::CatalogItem> catalog;
  std::vector<domain::templates::ProcedureTemplate> templates;
  // Each absent when it holds the default.
  std::optional<domain::profile::BillingProfile> billing_profile;
  std::optional<domain::redevance::RedevanceSchedule> redevance;
  std::optional<domain::engagement::OptamEngagement> optam_engagement;
  std::optional<std::uint16_t> payment_delay_days;
  std::set<std::uint32_t> favorite_chapters;

  friend bool operator==(const BackupSnapshot&, const BackupSnapshot&) = default;
};

}  // namespace procedure_log::application::backup
