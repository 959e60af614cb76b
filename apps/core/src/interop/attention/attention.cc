/*
 * Builds the client's view of the attention area: the chosen filter goes in, and rows, items and
 * counts come out. A row is assembled from the entry's journal record, made by the procedure log's
 * own conversion, and from two item lists converted one item at a time. The functions hold no
 * state and report no failure, and enumerations cross by number.
 */
#include "interop/attention/attention.h"

#include "interop/procedure_log/procedure_log.h"

namespace interop::attention {

namespace {

using Kind = ::procedure_log::domain::attention::AttentionKey::Kind;

// The boundary's enumerations list their values in the core's order.
template <class To, class From>
To as(From value) {
  return static_cast<To>(static_cast<int>(value));
}

// Pins one value of each list at compile time: a value inserted before it on one side only stops
// the build.
static_assert(static_cast<int>(api::AttentionKind::followUp) == static_cast<int>(Kind::follow_up));
static_assert(static_cast<int>(api::AttentionFilter::ignored) ==
              static_cast<int>(service::AttentionFilter::ignored));

}  // namespace

std::vector<api::AttentionItem> items_to(const std::vector<service::AttentionItem>& items) {
  std::vector<api::AttentionItem> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(item_to(item));
  return out;
}

service::AttentionFilter filter_from(api::AttentionFilter filter) { return as<service::AttentionFilter>(filter); }

api::AttentionItem item_to(const service::AttentionItem& item) {
  api::AttentionItem out;
  out.key = item.key.code();
  out.kind = as<api::AttentionKind>(item.key.kind());
  out.severity = as<api::ComplianceSeverity>(item.severity);
  // An item without a finding leaves this field empty. The finding has a severity of its own, sent
  // beside that of the item.
  if (item.finding)
    out.finding = api::ComplianceFinding{as<api::ComplianceRule>(item.finding->rule),
                                         as<api::ComplianceSeverity>(item.finding->severity), item.finding->value};
  out.ignorable = item.key.is_ignorable();
  return out;
}

api::AttentionRow row_to(const service::AttentionRow& row, const ::procedure_log::domain::catalog::CatalogIndex& index,
                         const calendar::CalendarDate& today) {
  // The row supplies its own entry here, so both overloads share one way of building the record.
  return row_to(row.entry, row, index, today);
}

api::AttentionRow row_to(const ::procedure_log::domain::entry::ProcedureEntry& entry, const service::AttentionRow& row,
                         const ::procedure_log::domain::catalog::CatalogIndex& index,
                         const calendar::CalendarDate& today) {
  // Open and dismissed items stay in separate lists, so the client need not sort them out by key.
  return api::AttentionRow{record_to(entry, row, index, today), items_to(row.open), items_to(row.dismissed)};
}

api::ProcedureRecord record_to(const ::procedure_log::domain::entry::ProcedureEntry& entry,
                               const service::AttentionRow& row,
                               const ::procedure_log::domain::catalog::CatalogIndex& index,
                               const calendar::CalendarDate& today) {
  // Payment, findings, pending billing and follow-up status are taken from the row as already
  // worked out; only the entry may come from elsewhere, and it must be the one the row describes.
  const procedure_log::ListedParts parts{entry, row.payment, row.findings, row.billing_pending, row.follow_up_status};
  return procedure_log::record(parts, index, today);
}

api::AttentionCounts counts_to(const service::AttentionListing& listing) {
  // Positional: the six counts follow the record's order, and the severity starts empty. It is
  // filled below only when the listing has a worst one.
  api::AttentionCounts out{listing.all,     listing.billing, listing.rules, listing.payment,
                           listing.follow_up, listing.ignored, std::nullopt};
  if (listing.worst) out.highest_severity = as<api::ComplianceSeverity>(*listing.worst);
  return out;
}

}  // namespace interop::attention
