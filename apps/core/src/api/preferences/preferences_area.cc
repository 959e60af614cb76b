// The area `preferences`: the device's four preferences, readable and writable
// whether the vault is locked or not. The enumerations share the core's order.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "interop/errors/errors.h"
#include "interop/state/frame.h"

namespace core_api::handlers {

namespace prefs = foundation::preferences;

namespace {

// Api is named by the caller, because it appears only in the return type; Read is deduced from the
// lambda. The only gate is with_app, which never asks for a session, so a locked vault does not
// stop the call, while a missing App answers notInitialized.
template <class Api, class Read>
Outcome<Api> read(interop::Frame& frame, Read read_value) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto value = read_value(*app);
  if (!value) return result::unexpected(interop::to_core(value.error()));
  // Enumerations are converted by number, not by name. For the journal columns, Api is an optional
  // string and the same cast merely constructs it.
  return static_cast<Api>(*value);
}

// The setters' counterpart of read: the same gate and the same error conversion, but success
// carries no value. write_value runs before this returns, so the lambdas may capture the handler's
// args by reference.
template <class Write>
Outcome<void> write(interop::Frame& frame, Write write_value) {
  RESULT_TRY(app::App * app, with_app(frame));
  auto written = write_value(*app);
  if (!written) return result::unexpected(interop::to_core(written.error()));
  return {};
}

}  // namespace

Outcome<api::AutoLockPreference> auto_lock_preference(interop::Frame& frame, api::auto_lock_preference_args&) {
  return read<api::AutoLockPreference>(frame, [](const app::App& a) { return a.auto_lock_preference(); });
}

Outcome<api::ZoomPreference> zoom_preference(interop::Frame& frame, api::zoom_preference_args&) {
  return read<api::ZoomPreference>(frame, [](const app::App& a) { return a.zoom_preference(); });
}

Outcome<api::ThemePreference> theme_preference(interop::Frame& frame, api::theme_preference_args&) {
  return read<api::ThemePreference>(frame, [](const app::App& a) { return a.theme_preference(); });
}

// An empty optional is a successful answer here, distinct from the error that a failed read gives.
Outcome<std::optional<std::string>> journal_columns_preference(interop::Frame& frame,
                                                               api::journal_columns_preference_args&) {
  return read<std::optional<std::string>>(frame, [](const app::App& a) { return a.journal_columns_preference(); });
}

// The cast runs the other way from the one in read. Reordering one enumeration alone would still
// compile, yet store a different preference from the one chosen.
Outcome<void> set_auto_lock_preference(interop::Frame& frame, api::set_auto_lock_preference_args& args) {
  return write(frame, [&](const app::App& a) {
    return a.set_auto_lock_preference(static_cast<prefs::AutoLockPreference>(args.value));
  });
}

Outcome<void> set_zoom_preference(interop::Frame& frame, api::set_zoom_preference_args& args) {
  return write(frame, [&](const app::App& a) {
    return a.set_zoom_preference(static_cast<prefs::ZoomPreference>(args.value));
  });
}

Outcome<void> set_theme_preference(interop::Frame& frame, api::set_theme_preference_args& args) {
  return write(frame, [&](const app::App& a) {
    return a.set_theme_preference(static_cast<prefs::ThemePreference>(args.value));
  });
}

// The text goes to the App as it came; nothing here parses or checks it.
Outcome<void> set_journal_columns_preference(interop::Frame& frame, api::set_journal_columns_preference_args& args) {
  return write(frame, [&](const app::App& a) { return a.set_journal_columns_preference(args.value); });
}

}  // namespace core_api::handlers
