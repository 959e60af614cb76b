// The area `billing`: the billing profile and its grid, the clinic-fee schedule, the
// live quote of an entry being edited and the free simulation of a list of acts.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/register_call.h"
#include "app/session.h"
#include "interop/billing/billing.h"
#include "interop/procedure_log/procedure_log.h"

namespace core_api::handlers {

// Gives the stored profile state in its wire form. Without a session the call ends at the gate and
// the billing service is not asked.
Outcome<api::BillingProfileState> billing_profile(interop::Frame& frame, api::billing_profile_args&) {
  RESULT_TRY(auto session, with_session(frame));
  auto state = session->procedure_log.billing->profile();
  if (!state) return failed<api::BillingProfileState>(state.error());
  return interop::billing::profile_state_to(*state);
}

// Answers the state that save_profile returns, not the profile sent in, so the caller sees what
// the service holds after the save.
Outcome<api::BillingProfileState> update_billing_profile(interop::Frame& frame,
                                                         api::update_billing_profile_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // The conversion can refuse the profile, and it stands before the save so that a refused one
  // never reaches the service.
  RESULT_TRY(auto profile, interop::billing::profile_from(args.profile));
  auto state = session->procedure_log.billing->save_profile(profile);
  if (!state) return failed<api::BillingProfileState>(state.error());
  return interop::billing::profile_state_to(*state);
}

Outcome<api::RedevanceState> billing_redevance(interop::Frame& frame, api::billing_redevance_args&) {
  RESULT_TRY(auto session, with_session(frame));
  auto state = session->procedure_log.billing->redevance();
  if (!state) return failed<api::RedevanceState>(state.error());
  return interop::billing::redevance_state_to(*state);
}

// Follows the same order as update_billing_profile: session, conversion, save. An error at one
// step ends the call, so the schedule in force stays as it was when the new one cannot be
// converted.
Outcome<api::RedevanceState> update_billing_redevance(interop::Frame& frame,
                                                      api::update_billing_redevance_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto schedule, interop::billing::schedule_from(args.schedule));
  auto state = session->procedure_log.billing->save_redevance(schedule);
  if (!state) return failed<api::RedevanceState>(state.error());
  return interop::billing::redevance_state_to(*state);
}

// Takes its whole input from the arguments and needs no entry identifier, though a session is
// still required because the service belongs to it.
Outcome<api::SimulationQuote> simulate_billing(interop::Frame& frame, api::simulate_billing_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto simulation, interop::billing::simulation_from(args.input));
  auto outcome = session->procedure_log.billing->simulate(simulation);
  if (!outcome) return failed<api::SimulationQuote>(outcome.error());
  return interop::billing::simulation_to(*outcome);
}

Outcome<api::ProcedureQuote> quote_procedure(interop::Frame& frame, api::quote_procedure_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // The entry being edited is read by the procedure log's own converter, so input it refuses ends
  // here with that converter's error and no quote is tried.
  RESULT_TRY(auto content, interop::procedure_log::content_from(args.input));
  const auto& billing = *session->procedure_log.billing;
  auto quote = billing.quote(content);
  if (!quote) return failed<api::ProcedureQuote>(quote.error());
  // The companions are worked out from both the content and its finished quote, so this can run
  // only once the quote has succeeded.
  return interop::billing::quote_to(*quote, billing.companions(content, *quote));
}

}  // namespace core_api::handlers
