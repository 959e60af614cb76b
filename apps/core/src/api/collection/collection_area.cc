// The area `collection`: the entries whose fees are awaited, searched by words or by the
// amount in hand; the priced acts of one entry; payments recorded and removed, each
// answered with the entry's summary as it now stands.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/register_call.h"
#include "app/session.h"
#include "interop/collection/collection.h"
#include "interop/procedure_log/procedure_log.h"

namespace core_api::handlers {

// Two reads make the answer: the listing found for the search, then the catalogue index that
// listing_to needs to convert it. A failure of either one fails the whole call, so no partial
// listing is sent.
Outcome<api::CollectionListing> list_collection(interop::Frame& frame, api::list_collection_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  const auto& service = *session->procedure_log.service;
  RESULT_TRY(auto listing, lift(service.collection(args.search)));
  RESULT_TRY(auto index, lift(service.catalog_index()));
  return interop::collection::listing_to(listing, index);
}

// The identifier must parse before the service is asked. The acts keep the service's order, and an
// entry with none gives an empty list.
Outcome<std::vector<api::PricedAct>> list_priced_acts(interop::Frame& frame, api::list_priced_acts_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, interop::procedure_log::parse_id(args.procedure_id));
  RESULT_TRY(auto acts, lift(session->procedure_log.service->priced_acts(id)));
  std::vector<api::PricedAct> out;
  out.reserve(acts.size());
  for (const auto& act : acts) out.push_back(interop::collection::priced_act_to(act));
  return out;
}

Outcome<api::PaymentSummary> record_payment(interop::Frame& frame, api::record_payment_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, interop::procedure_log::parse_id(args.procedure_id));
  // The payment is converted before anything is recorded, and after the entry's identifier: when
  // both are bad, the identifier's error is answered.
  RESULT_TRY(auto payment, interop::procedure_log::payment_from(args.payment));
  RESULT_TRY(auto view, lift(session->procedure_log.service->record_payment(id, std::move(payment))));
  // Only the summary of the returned view is sent, not the whole entry.
  return interop::procedure_log::summary_to(view.summary);
}

// A payment is addressed by its entry and its own identifier together. Both are parsed before the
// removal, so a malformed one changes nothing.
Outcome<api::PaymentSummary> remove_payment(interop::Frame& frame, api::remove_payment_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, interop::procedure_log::parse_id(args.procedure_id));
  RESULT_TRY(auto payment_id, interop::procedure_log::parse_id(args.payment_id));
  RESULT_TRY(auto view, lift(session->procedure_log.service->remove_payment(id, payment_id)));
  return interop::procedure_log::summary_to(view.summary);
}

}  // namespace core_api::handlers
