// The attention area's records: the filter in, and the to-do rows, their items and the
// counts out.
#pragma once

#include "api/records.h"
#include "calendar/date.h"
#include "modules/procedure_log/application/attention/attention.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"

namespace interop::attention {

namespace service = ::procedure_log::application::attention;

service::AttentionFilter filter_from(api::AttentionFilter filter);
api::AttentionItem item_to(const service::AttentionItem& item);
// The entry as the journal shows it (labels from `index`, ages on `today`) and its two
// lists of items.
api::AttentionRow row_to(const service::AttentionRow& row, const ::procedure_log::domain::catalog::CatalogIndex& index,
                         const calendar::CalendarDate& today);
// The same for a row whose entry is kept beside it.
api::AttentionRow row_to(const ::procedure_log::domain::entry::ProcedureEntry& entry, const service::AttentionRow& row,
                         const ::procedure_log::domain::catalog::CatalogIndex& index,
                         const calendar::CalendarDate& today);
// The parts of such a row: the entry's record, and one of its lists of items.
api::ProcedureRecord record_to(const ::procedure_log::domain::entry::ProcedureEntry& entry,
                               const service::AttentionRow& row,
                               const ::procedure_log::domain::catalog::CatalogIndex& index,
                               const calendar::CalendarDate& today);
std::vector<api::AttentionItem> items_to(const std::vector<service::AttentionItem>& items);
api::AttentionCounts counts_to(const service::AttentionListing& listing);

}  // namespace interop::attention
