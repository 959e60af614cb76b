// The backup workbook's sheets and columns, the one table that the writer and the reader
// both use: sheet names, their column headers in order, the keys of the "backup" sheet
// and the columns a workbook may leave out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace procedure_log::application::backup::format {

inline constexpr std::string_view kFormatName = "tallis_backup";
inline constexpr std::int64_t kVersion = 1;
// The most characters a cell holds; longer free texts continue in "text_parts".
inline constexpr std::size_t kMaxCellChars = 32'767;

namespace sheets {
inline constexpr std::string_view backup = "backup";
inline constexpr std::string_view catalog = "catalog";
inline constexpr std::string_view procedures = "procedures";
inline constexpr std::string_view procedure_acts = "procedure_acts";
inline constexpr std::string_view procedure_payments = "procedure_payments";
inline constexpr std::string_view templates = "templates";
inline constexpr std::string_view template_acts = "template_acts";
inline constexpr std::string_view text_parts = "text_parts";
}  // namespace sheets

// The sheets always written, in workbook order; "text_parts" follows only when needed.
inline constexpr std::array<std::string_view, 7> kSheets = {
    sheets::backup,         sheets::catalog,   sheets::procedures,   sheets::procedure_acts,
    sheets::procedure_payments, sheets::templates, sheets::template_acts};

// Keys of the "backup" sheet, in the order they are written.
namespace keys {
inline constexpr std::string_view format = "format";
inline constexpr std::string_view version = "version";
inline constexpr std::string_view created_at = "created_at";
inline constexpr std::string_view billing_profile = "billing_profile";
inline constexpr std::string_view optam_engagement = "optam_engagement";
inline constexpr std::string_view redevance = "redevance";
inline constexpr std::string_view payment_delay_days = "payment_delay_days";
inline constexpr std::string_view favorite_chapters = "favorite_chapters";
}  // namespace keys

inline constexpr std::array<std::string_view, 2> kBackupColumns = {"key", "value"};

inline constexpr std::array<std::string_view, 8> kCatalogColumns = {"id",       "kind", "label", "code",
                                                                    "archived", "acts", "color", "created_at"};

inline constexpr std::array<std::string_view, 31> kProcedureColumns = {
    "id",
    "surgery_date",
    "patient_last_name",
    "patient_first_name",
    "patient_birth_date",
    "patient_sex",
    "tags",
    "pathologies",
    "laterality",
    "surgery_types",
    "surgery_sides",
    "laboratory",
    "duration_minutes",
    "over_fee",
    "beneficiary",
    "emergency",
    "over_fee_reason",
    "estimate_given",
    "settled",
    "dismissed_suggestions",
    "notes",
    "adverse_event",
    "adverse_event_type",
    "adverse_event_severity",
    "adverse_event_description",
    "post_op_outcome",
    "follow_up_notes",
    "satisfaction",
    "dismissed_attention",
    "created_at",
    "updated_at"};

inline constexpr std::array<std::string_view, 9> kProcedureActColumns = {
    "procedure_id", "position", "code", "label", "activity", "phase", "modifiers", "association", "side"};

inline constexpr std::array<std::string_view, 9> kTemplateActColumns = {
    "template_id", "position", "code", "label", "activity", "phase", "modifiers", "association", "side"};

inline constexpr std::array<std::string_view, 6> kPaymentColumns = {"procedure_id", "payment_id", "date",
                                                                    "reference",    "amount",     "kind"};

inline constexpr std::array<std::string_view, 10> kTemplateColumns = {
    "id",         "name",          "tags",       "pathologies", "laterality",
    "surgery_types", "surgery_sides", "laboratory", "over_fee",    "created_at"};

inline constexpr std::array<std::string_view, 4> kTextPartColumns = {"owner_id", "field", "part", "text"};

// The long-text columns whose continuations go to "text_parts", by owner.
inline constexpr std::array<std::string_view, 5> kProcedureLongTexts = {
    "patient_last_name", "patient_first_name", "notes", "adverse_event_description", "follow_up_notes"};
inline constexpr std::string_view kTemplateLongText = "name";

// Columns a sheet may lack, in any sheet; every other requested column is required.
inline constexpr std::array<std::string_view, 15> kOptionalColumns = {
    "tags",          "color",           "settled",          "emergency",          "patient_sex",
    "beneficiary",   "surgery_sides",   "adverse_event",    "estimate_given",     "over_fee_reason",
    "duration_minutes", "adverse_event_type", "dismissed_attention", "adverse_event_severity",
    "adverse_event_description"};

bool is_optional_column(std::string_view name);

// The column headers of a sheet of the format; empty for any other name.
std::span<const std::string_view> columns_of(std::string_view sheet);

}  // namespace procedure_log::application::backup::format
