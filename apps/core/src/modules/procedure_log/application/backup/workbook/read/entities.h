// The entries and templates of a backup workbook, with their acts and payments read from
// their own sheets first and taken by owner id.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "calendar/date_time.h"
#include "modules/procedure_log/application/backup/error.h"
#include "modules/procedure_log/application/backup/workbook/read/catalog.h"
#include "modules/procedure_log/application/backup/workbook/read/rows.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/entry/template.h"
#include "result/result.h"
#include "uuid/uuid.h"

namespace procedure_log::application::backup::read {

// Acts by owner, each list in (position, row) order; payments by entry, in sheet order.
using ActMap = std::map<uuid::Uuid, std::vector<domain::billing::BilledAct>>;
using PaymentMap = std::map<uuid::Uuid, std::vector<domain::payment::Payment>>;

[[nodiscard]] result::Result<ActMap, BackupError> acts(std::span<const Row> rows, std::string_view owner_column,
                                                       Catalog& catalog);
// `fresh_id` gives the id of a payment whose row has none.
[[nodiscard]] result::Result<PaymentMap, BackupError> payments(std::span<const Row> rows,
                                                               const std::function<uuid::Uuid()>& fresh_id);
// The i-th surgery type takes the i-th side.
[[nodiscard]] result::Result<std::vector<domain::surgery::PerformedSurgery>, BackupError> surgeries(const Row& row,
                                                                                                    Catalog& catalog);
// The first row of an id wins; later ones are skipped unread.
[[nodiscard]] result::Result<std::vector<domain::entry::ProcedureEntry>, BackupError> procedures(
    std::span<const Row> rows, ActMap& acts, PaymentMap& payments, const TextParts& parts,
    calendar::UtcDateTime default_stamp, Catalog& catalog);
[[nodiscard]] result::Result<std::vector<domain::templates::ProcedureTemplate>, BackupError> templates(
    std::span<const Row> rows, ActMap& acts, const TextParts& parts, calendar::UtcDateTime default_stamp,
    Catalog& catalog);

}  // namespace procedure_log::application::backup::read
