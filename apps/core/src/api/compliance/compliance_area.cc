// The area `compliance`: the OPTAM engagement read and replaced as a whole, the contract
// obligations of the stored profile, and the tracking of the rates against the
// engagement. Gates first, then the arguments, then one call of the compliance service.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/register_call.h"
#include "app/session.h"
#include "interop/compliance/compliance.h"

namespace core_api::handlers {

namespace compliance_convert = interop::compliance;

Outcome<api::EngagementState> optam_engagement(interop::Frame& frame, api::optam_engagement_args&) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto stored, lift(session->procedure_log.compliance->engagement()));
  return compliance_convert::engagement_to(stored);
}

Outcome<api::EngagementState> update_optam_engagement(interop::Frame& frame,
                                                      api::update_optam_engagement_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // Everything is checked before the one write of the whole engagement.
  RESULT_TRY(auto engagement, compliance_convert::engagement_from(args.steps));
  RESULT_TRY(auto stored, lift(session->procedure_log.compliance->save_engagement(engagement)));
  return compliance_convert::engagement_to(stored);
}

Outcome<api::ObligationsState> compliance_obligations(interop::Frame& frame, api::compliance_obligations_args&) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto list, lift(session->procedure_log.compliance->obligations()));
  return compliance_convert::obligations_to(list);
}

Outcome<api::TrackingReport> compliance_tracking(interop::Frame& frame, api::compliance_tracking_args&) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto report, lift(session->procedure_log.compliance->tracking()));
  return compliance_convert::tracking_to(report);
}

}  // namespace core_api::handlers
