// The area `attention`: the to-do list with its counts, one entry's items for the
// editor, and the payment delay after which an unpaid entry needs attention. Gates
// first, then the arguments, then the register's service.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/listed_record.h"
#include "api/procedure_log/register_call.h"
#include "app/session.h"
#include "interop/attention/attention.h"
#include "interop/procedure_log/procedure_log.h"

namespace core_api::handlers {

namespace {

using ::procedure_log::domain::values::PaymentDelay;

api::PaymentDelayState delay_state(PaymentDelay delay) { return api::PaymentDelayState{delay.days(), PaymentDelay::kMaxDays}; }

}  // namespace

// Each row is encoded into the reply as soon as it is made, its entry's record kept and
// reused like the journal's (the same bytes: the same entry, lists and day).
Outcome<void> list_attention(interop::Frame& frame, api::list_attention_args& args, api::Writer& reply) {
  RESULT_TRY(auto session, with_session(frame));
  const auto& service = *session->procedure_log.service;
  RESULT_TRY(auto scoped, lift(service.attention_scoped(interop::attention::filter_from(args.filter))));
  const auto& listing = scoped.attention.listing;
  // The rows show the entries with the lists they were assessed under.
  const auto& index = scoped.lists->index();
  const auto& today = scoped.today;
  const auto& order = scoped.attention.order;
  const auto& rows = scoped.attention.rows;
  const auto kept = scoped.lists->kept_bytes(scoped.entries, today);
  const api::AttentionCounts counts = interop::attention::counts_to(listing);
  reserve_list(reply, order.size(), api::wire_size(counts) + 1, [&](std::size_t at) {
    const auto& [entry, row] = rows[order[at]];
    return interop::attention::row_to(*entry, row, index, today);
  });
  answer_empty(reply);
  reply.count(order.size());
  // A row's fields in wire order: its record, its open items, its ignored items.
  for (const auto i : order) {
    const auto* entry = rows[i].first;
    const auto& row = rows[i].second;
    put_listed_record(reply, kept.get(), static_cast<std::size_t>(entry - scoped.entries->data()),
                      [&] { return interop::attention::record_to(*entry, row, index, today); });
    api::put(reply, interop::attention::items_to(row.open));
    api::put(reply, interop::attention::items_to(row.dismissed));
  }
  api::put(reply, counts);
  reply.put(listing.profile_set);
  return {};
}

Outcome<api::AttentionCounts> attention_counts(interop::Frame& frame, api::attention_counts_args&) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto listing,
             lift(session->procedure_log.service->attention(
                 ::procedure_log::application::attention::AttentionFilter::all)));
  return interop::attention::counts_to(listing);
}

Outcome<std::optional<api::AttentionRow>> procedure_attention(interop::Frame& frame,
                                                              api::procedure_attention_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto id, interop::procedure_log::parse_id(args.procedure_id));
  const auto& service = *session->procedure_log.service;
  RESULT_TRY(auto row, lift(service.attention_of(id)));
  if (!row) return std::optional<api::AttentionRow>();
  RESULT_TRY(auto index, lift(service.catalog_index()));
  return std::optional<api::AttentionRow>(interop::attention::row_to(std::move(*row), index, service.today()));
}

Outcome<api::PaymentDelayState> attention_payment_delay(interop::Frame& frame, api::attention_payment_delay_args&) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto delay, lift(session->procedure_log.service->payment_delay()));
  return delay_state(delay);
}

Outcome<api::PaymentDelayState> update_attention_payment_delay(interop::Frame& frame,
                                                               api::update_attention_payment_delay_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  auto days = PaymentDelay::from_days(args.days);
  if (!days) return result::unexpected(interop::bare(api::CoreErrorCode::invalidInput));
  RESULT_TRY(auto stored, lift(session->procedure_log.service->save_payment_delay(*days)));
  return delay_state(stored);
}

}  // namespace core_api::handlers
