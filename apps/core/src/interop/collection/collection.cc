/*
 * Copies the fee collection listing and single priced acts into boundary records. Each row's
 * labels are looked up in the index the caller passes, while its date, payment count and summary
 * go through the shared procedure log converters. The exact and near matches arrive already found
 * with the rows and are only converted here.
 */
#include "interop/collection/collection.h"

#include "interop/billing/billing.h"
#include "interop/procedure_log/procedure_log.h"

namespace interop::collection {

namespace {

std::optional<api::PaymentSuggestion> match_to(
    const std::optional<::procedure_log::domain::payment::PaymentSuggestion>& match) {
  if (!match) return std::nullopt;
  // A match may come without a kind; it still crosses, with its amount and an empty kind.
  std::optional<api::PaymentKind> kind;
  if (match->kind) kind = static_cast<api::PaymentKind>(*match->kind);
  return api::PaymentSuggestion{kind, match->amount_cents};
}

}  // namespace

api::CollectionListing listing_to(const listing::CollectionListing& in,
                                  const ::procedure_log::domain::catalog::CatalogIndex& index) {
  api::CollectionListing out;
  out.rows.reserve(in.rows.size());
  for (const auto& row : in.rows) {
    const auto& entry = row.entry.entry;
    // Built once per row, because the pathologies and the surgeries are both moved out of it
    // below.
    auto labels = procedure_log::labels(entry, index);
    api::CollectionRow r;
    r.procedure_id = entry.id.to_string();
    r.surgery_date = procedure_log::date_to(entry.content.surgery_date);
    r.patient_last_name = entry.content.patient_last_name;
    r.patient_first_name = entry.content.patient_first_name;
    r.pathologies = std::move(labels.pathologies);
    r.surgeries = std::move(labels.surgeries);
    r.payment_count = procedure_log::count_to(entry.content.payment.payments.size());
    r.payment_summary = procedure_log::summary_to(row.entry.summary);
    r.exact_match = match_to(row.exact_match);
    r.near_match = match_to(row.close_match);
    out.rows.push_back(std::move(r));
  }
  out.searched_amount = in.amount;
  out.awaiting_count = procedure_log::count_to(in.awaiting);
  out.outstanding_cents = in.outstanding;
  out.today = procedure_log::date_to(in.today);
  return out;
}

api::PricedAct priced_act_to(const ::procedure_log::application::priced_acts::PricedAct& act) {
  api::PricedAct out;
  out.association = billing::association_to(act.association);
  if (!act.label.empty()) out.label = act.label;
  // A missing code crosses as an empty string, whereas an empty label leaves its field unassigned:
  // the two absences look different to the client.
  out.code = act.code.value_or(std::string());
  if (act.side) out.side = static_cast<api::LimbSide>(*act.side);
  out.modifiers.reserve(act.modifiers.size());
  for (const auto& m : act.modifiers) out.modifiers.push_back(billing::applied_modifier_to(m));
  out.amount_cents = act.price;
  return out;
}

}  // namespace interop::collection
