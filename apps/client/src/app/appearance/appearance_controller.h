// This device's theme and display zoom, stored among the device preferences (readable
// while the vault is locked, so they apply from the first frame). The application root
// follows it; the settings change it.
#pragma once

#include <functional>

#include "api/client.h"
#include "api/records.h"
#include "app/session/device_choices.h"
#include "client_foundation/preferences/core_preferences_repository.h"
#include "design_system/display_zoom.h"
#include "design_system/theme.h"
#include "router/change_notifier.h"

namespace client {

class AppearanceController : public ChangeNotifier {
  Q_OBJECT

 public:
  using Done = std::function<void(api::CallResult<void>)>;

  // Reads the stored choices; a failed read gives `system` and `percent100`.
  explicit AppearanceController(PreferencesRepository& preferences, QObject* parent = nullptr);

  api::ThemePreference theme() const { return theme_; }
  api::ZoomPreference zoom() const { return zoom_; }

  // Reads both again (after a reset, which wipes them) and notifies.
  void reload();
  // Shown at once, then stored; a failed write shows the previous value again, unless
  // another was chosen meanwhile, and reaches `done`.
  void selectTheme(api::ThemePreference theme, Done done = {});
  void selectZoom(api::ZoomPreference zoom, Done done = {});

 private:
  void read();

  PreferencesRepository& preferences_;
  api::ThemePreference theme_ = api::ThemePreference::system;
  api::ZoomPreference zoom_ = api::ZoomPreference::percent100;
  DeviceChoices<api::ThemePreference> themeChoices_;
  DeviceChoices<api::ZoomPreference> zoomChoices_;
};

ThemeMode themeModeOf(api::ThemePreference theme);
ZoomLevel zoomLevelOf(api::ZoomPreference zoom);

// Puts the controller's choices in force in the theme, now and at each change.
void applyAppearance(AppearanceController& appearance);

}  // namespace client
