// The entries' records across the boundary: the only place where identifiers, dates,
// amounts and act codings coming from the client are parsed and their ranges enforced,
// before the register's own validation. Plain functions of values; conversion failures
// carry their code only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
// An identifier field's hyphenated lower-case text, written in place: no text in between.
api::IdText id_text(const uuid::Uuid& id);
// Hyphenated lower-case texts, as plain texts or as identifier fields, in the list type asked.
template <class Text = std::string, class Texts = std::vector<Text>>
Texts id_texts(const std::vector<uuid::Uuid>& ids) {
  Texts out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    if constexpr (std::is_same_v<Text, api::IdText>)
      out.push_back(id_text(id));
    else
      out.emplace_back(id.to_string());
  }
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
api::ProcedureLabels labels(const domain::entry::ProcedureEntry& entry, const domain::catalog::CatalogIndex& index);
// What a listed entry's record is made of, wherever its row keeps it.
struct ListedParts {
  const domain::entry::ProcedureEntry& entry;
  const domain::payment::PaymentSummary& summary;
  const std::vector<domain::compliance::Finding>& findings;
  bool billing_pending;
  domain::entry::FollowUpStatus follow_up;
};
api::ProcedureRecord record(const ListedParts& row, const domain::catalog::CatalogIndex& index,
                            const calendar::CalendarDate& today);
// The same record from a row holding its parts or from one pointing at them.
api::ProcedureRecord record(const query::EntryView& view, const domain::catalog::CatalogIndex& index,
                            const calendar::CalendarDate& today);
api::ProcedureRecord record(const query::ScopedRow& row, const domain::catalog::CatalogIndex& index,
                            const calendar::CalendarDate& today);

// The journal's query; a malformed identifier in a column filter is `invalidInput`.
[[nodiscard]] Converted<query::EntryQuery> entry_query(const api::ProcedureQuery& query);
query::JournalColumn column_from(api::JournalColumn column);
api::ColumnFacet facet_to(const query::Facet& facet);
api::QuickFilterCounts counts_to(const query::QuickFilterCounts& counts);

// Counts cross as unsigned 32-bit numbers, saturated.
std::uint32_t count_to(std::uint64_t count);

}  // namespace interop::procedure_log
