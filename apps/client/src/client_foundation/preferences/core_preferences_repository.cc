/*
 * Passes the device's preferences straight to and from the core and caches none of them. Reads
 * return their result on the calling thread, while writes wrap `done` with answer() and report
 * later.
 */
#include "client_foundation/preferences/core_preferences_repository.h"

#include <utility>

#include "api/calls.h"

namespace client {

// The core's result is returned as it is, error included, so callers must check it before using
// the value.
api::CallResult<api::AutoLockPreference> CorePreferencesRepository::autoLockPreference() {
  return api::calls::auto_lock_preference(client_);
}

api::CallResult<api::ZoomPreference> CorePreferencesRepository::zoomPreference() {
  return api::calls::zoom_preference(client_);
}

api::CallResult<api::ThemePreference> CorePreferencesRepository::themePreference() {
  return api::calls::theme_preference(client_);
}

// The reply tells success or failure only; a caller that wants the stored value afterwards must
// keep it or read it again.
void CorePreferencesRepository::setAutoLockPreference(api::AutoLockPreference value, QObject* context,
                                                      Reply<void> done) {
  api::calls::set_auto_lock_preference(client_, value, answer(context, std::move(done)));
}

void CorePreferencesRepository::setZoomPreference(api::ZoomPreference value, QObject* context,
                                                  Reply<void> done) {
  api::calls::set_zoom_preference(client_, value, answer(context, std::move(done)));
}

void CorePreferencesRepository::setThemePreference(api::ThemePreference value, QObject* context,
                                                   Reply<void> done) {
  api::calls::set_theme_preference(client_, value, answer(context, std::move(done)));
}

}  // namespace client
