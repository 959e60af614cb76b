// The area `app`: start-up, the edition, the constant getters and the identifier makers.
#include <cstddef>

#include "api/handlers.h"
#include "interop/state/frame.h"
#include "uuid/uuid.h"

namespace core_api::handlers {

namespace {

// A new version-7 identifier as hyphenated lower-case text; a failing random source
// cannot be answered as an error by these functions, so it is a fault.
std::string new_identifier(interop::Frame& frame) {
  auto id = uuid::new_v7();
  if (!id) raise_fault(frame, "the system random generator is unavailable");
  return id->to_string();
}

}  // namespace

void init_app(interop::Frame& frame, api::init_app_args&) {
  // A flag of the frame, never the environment: setenv is unsafe once threads run.
  frame.enable_backtraces();
}

Outcome<void> init_core(interop::Frame& frame, api::init_core_args& args) {
  return frame.init_core(args.config);
}

Outcome<api::AppEdition> app_edition(interop::Frame& frame, api::app_edition_args&) {
  app::App* app = frame.app();
  if (!app) return result::unexpected(api::CoreError{api::CoreErrorCode::notInitialized, {}, {}, {}});
  return app->edition() == app::AppEdition::mobile ? api::AppEdition::mobile : api::AppEdition::desktop;
}

std::uint32_t pin_length(interop::Frame&, api::pin_length_args&) { return 6; }

std::uint32_t max_backup_bytes(interop::Frame&, api::max_backup_bytes_args&) { return 64u * 1024 * 1024; }

std::uint32_t min_backup_password_chars(interop::Frame&, api::min_backup_password_chars_args&) { return 8; }

std::string new_payment_id(interop::Frame& frame, api::new_payment_id_args&) { return new_identifier(frame); }

std::string new_procedure_id(interop::Frame& frame, api::new_procedure_id_args&) {
  return new_identifier(frame);
}

bool is_valid_pin(interop::Frame&, api::is_valid_pin_args& args) {
  const auto pin = args.pin.view();
  if (pin.size() != 6) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace core_api::handlers
