// The dashboard's one function of the area `procedure_log`: the period checked, the
// cross filters converted in order, the register's report, then the relative changes and
// rates computed on the way out. Refused on the mobile edition by the register.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/register_call.h"
#include "app/session.h"
#include "interop/analytics/analytics.h"

namespace core_api::handlers {

Outcome<api::AnalyticsReport> analytics(interop::Frame& frame, api::analytics_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto request, interop::analytics::request_from(args.input));
  RESULT_TRY(auto report, lift(session->procedure_log.service->analytics(request)));
  return interop::analytics::report_to(report);
}

}  // namespace core_api::handlers
