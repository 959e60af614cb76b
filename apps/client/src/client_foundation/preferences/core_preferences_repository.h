// The device's preferences: auto-lock delay, display zoom and theme, read at once (also while
// the vault is locked), written through the core.
// Each operation forwards to the one Core API function of the same name and arguments;
// asynchronous ones answer on the GUI thread through `done` unless `context` is gone.
#pragma once

#include <QtCore/qobject.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/codec.h"
#include "client_foundation/platform/core_reply.h"

namespace client {

class CorePreferencesRepository {
 public:
  explicit CorePreferencesRepository(api::CoreClient& client) : client_(client) {}

  api::CallResult<api::AutoLockPreference> autoLockPreference();
  api::CallResult<api::ZoomPreference> zoomPreference();
  api::CallResult<api::ThemePreference> themePreference();
  void setAutoLockPreference(api::AutoLockPreference value, QObject* context, Reply<void> done);
  void setZoomPreference(api::ZoomPreference value, QObject* context, Reply<void> done);
  void setThemePreference(api::ThemePreference value, QObject* context, Reply<void> done);

 private:
  api::CoreClient& client_;
};
using PreferencesRepository = CorePreferencesRepository;

}  // namespace client
