// The entries' records across the boundary: the only place where identifiers, dates,
// amounts and act codings coming from the client are parsed and their ranges enforced,
// before the register's own validation. Plain functions of values; conversion failures
// carry their code only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "calendar/date.h"
#include "modules/procedure_log/application/query/query.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "result/result.h"
#include "uuid/uuid.h"

namespace interop::procedure_log {

namespace domain = ::procedure_log::domain;
namespace query = ::procedure_log::application::query;

template <class T>
using Converted = result::Result<T, api::CoreError>;

// A day that exists, else `invalidDate`.
[[nodiscard]] Converted<calendar::CalendarDate> date_from(const api::CalendarDate& date);
api::CalendarDate date_to(const calendar::CalendarDate& date);
// Any standard text form, else `invalidInput`.
[[nodiscard]] Converted<uuid::Uuid> parse_id(std::string_view text);
// Same order, repeats kept; the first that fails is the answer.
[[nodiscard]] Converted<std::vector<uuid::Uuid>> parse_ids(const std::vector<std::string>& texts);
[[nodiscard]] Converted<std::vector<uuid::Uuid>> parse_ids(const std::vector<api::IdText>& texts);
// Absent or empty text gives none.
[[nodiscard]] Converted<std::optional<uuid::Uuid>> parse_optional_id(const std::optional<std::string>& text);
[[nodiscard]] Converted<std::optional<uuid::Uuid>> parse_optional_id(const std::optional<api::IdText>& text);
// Hyphenated lower-case texts, as plain texts or as identifier fields.
template <class Text = std::string>
std::vector<Text> id_texts(const std::vector<uuid::Uuid>& ids) {
  std::vector<Text> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id.to_string());
  return out;
}

[[nodiscard]] Converted<domain::surgery::PerformedSurgery> surgery_from(const api::SurgeryInput& input);
[[nodiscard]] Converted<domain::billing::ActCoding> coding_from(
    std::optional<std::uint8_t> activity, std::optional<std::uint8_t> phase, const std::string& modifiers,
    std::optional<api::AssociationCode> association, std::optional<api::LimbSide> side);
[[nodiscard]] Converted<domain::billing::BilledAct> act_from(const api::BilledActInput& input);
[[nodiscard]] Converted<domain::payment::Payment> payment_from(const api::PaymentInput& input);

// Field by field in wire order, stopping at the first failure.
[[nodiscard]] Converted<domain::entry::ProcedureContent> content_from(const api::ProcedureInput& input);
api::ProcedureInput input_from(const domain::entry::ProcedureContent& content);

api::PaymentSummary summary_to(const domain::payment::PaymentSummary& summary);
api::ProcedureLabels labels(const query::EntryView& view, const domain::catalog::CatalogIndex& index);
api::ProcedureRecord record(const query::EntryView& view, const domain::catalog::CatalogIndex& index,
                            const calendar::CalendarDate& today);

// The journal's query; a malformed identifier in a column filter is `invalidInput`.
[[nodiscard]] Converted<query::EntryQuery> entry_query(const api::ProcedureQuery& query);
query::JournalColumn column_from(api::JournalColumn column);
api::ColumnFacet facet_to(const query::Facet& facet);
api::QuickFilterCounts counts_to(const query::QuickFilterCounts& counts);

// Counts cross as unsigned 32-bit numbers, saturated.
std::uint32_t count_to(std::uint64_t count);

}  // namespace interop::procedure_log
