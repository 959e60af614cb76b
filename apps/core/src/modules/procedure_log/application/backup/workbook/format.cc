/*
 * Looks names up in the format's constant tables: whether a column may be missing, and which
 * headers a sheet has.
 */
#include "modules/procedure_log/application/backup/workbook/format.h"

#include <algorithm>

namespace procedure_log::application::backup::format {

bool is_optional_column(std::string_view name) {
  // Matches the name alone, so "tags" is optional in procedures and templates alike.
  return std::find(kOptionalColumns.begin(), kOptionalColumns.end(), name) != kOptionalColumns.end();
}

std::span<const std::string_view> columns_of(std::string_view sheet) {
  // The spans point into constants with static storage and stay valid. A new sheet needs its own
  // line here, or it gets an empty span.
  if (sheet == sheets::backup) return kBackupColumns;
  if (sheet == sheets::catalog) return kCatalogColumns;
  if (sheet == sheets::procedures) return kProcedureColumns;
  if (sheet == sheets::procedure_acts) return kProcedureActColumns;
  if (sheet == sheets::procedure_payments) return kPaymentColumns;
  if (sheet == sheets::templates) return kTemplateColumns;
  if (sheet == sheets::template_acts) return kTemplateActColumns;
  if (sheet == sheets::text_parts) return kTextPartColumns;
  return {};
}

}  // namespace procedure_log::application::backup::format
