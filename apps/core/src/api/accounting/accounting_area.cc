// The area `accounting`: the accounting of a period by week, month or year, and the same
// written as a file whose every text the client gives. Desktop edition only.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/register_call.h"
#include "app/session.h"
#include "interop/accounting/accounting.h"

namespace core_api::handlers {

Outcome<api::AccountingReport> accounting_report(interop::Frame& frame, api::accounting_report_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto request, interop::accounting::request_from(args.input));
  RESULT_TRY(auto report, lift(session->procedure_log.accounting->report(request)));
  return interop::accounting::report_to(report);
}

Outcome<std::vector<std::uint8_t>> export_accounting(interop::Frame& frame, api::export_accounting_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  // The period before any text is looked at.
  RESULT_TRY(auto request, interop::accounting::export_request_from(args.input));
  RESULT_TRY(auto labels, interop::accounting::labels_from(args.labels));
  return lift(session->procedure_log.accounting->export_file(request, labels));
}

}  // namespace core_api::handlers
