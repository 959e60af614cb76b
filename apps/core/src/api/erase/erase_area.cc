// The area `erase`: what the register holds, what an erasure of a chosen scope would
// remove, and the erasure itself behind the PIN.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/register_call.h"
#include "app/app.h"
#include "app/session.h"
#include "interop/erase/erase.h"
#include "interop/errors/errors.h"

namespace core_api::handlers {

Outcome<api::DataInventory> data_inventory(interop::Frame& frame, api::data_inventory_args&) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto inventory, lift(session->procedure_log.erase->inventory()));
  return interop::erase::inventory_to(inventory);
}

Outcome<api::EraseReport> preview_erase(interop::Frame& frame, api::preview_erase_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto report,
             lift(session->procedure_log.erase->preview(interop::erase::scope_from(args.scope))));
  return interop::erase::report_to(report);
}

Outcome<api::EraseReport> erase_data(interop::Frame& frame, api::erase_data_args& args) {
  RESULT_TRY(app::App * app, with_app(frame));
  const auto scope = interop::erase::scope_from(args.scope);
  // The App takes the session and checks the PIN before anything is erased.
  auto report = app->erase_data(args.pin.view(), args.device_secret.bytes(), scope);
  if (!report) return result::unexpected(interop::to_core(report.error()));
  return interop::erase::report_to(*report);
}

}  // namespace core_api::handlers
