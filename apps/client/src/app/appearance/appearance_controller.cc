/*
 * Holds the current theme and zoom and carries them between the stored preferences and the design
 * system's Theme. A selection goes to a DeviceChoices member, which works through three callbacks
 * given by the constructor: read the current value, show a value, store a value. Showing sets the
 * field and notifies; the notification carries no value, so listeners read theme() and zoom()
 * again, as applyAppearance does.
 */
#include "app/appearance/appearance_controller.h"

namespace client {

AppearanceController::AppearanceController(PreferencesRepository& preferences, QObject* parent)
    : ChangeNotifier(parent),
      preferences_(preferences),
      themeChoices_([this] { return theme_; },
                    [this](api::ThemePreference theme) {
                      theme_ = theme;
                      notifyListeners();
                    },
                    [this](api::ThemePreference theme, Done done) {
                      preferences_.setThemePreference(theme, this, std::move(done));
                    }),
      zoomChoices_([this] { return zoom_; },
                   [this](api::ZoomPreference zoom) {
                     zoom_ = zoom;
                     notifyListeners();
                   },
                   [this](api::ZoomPreference zoom, Done done) {
                     preferences_.setZoomPreference(zoom, this, std::move(done));
                   }) {
  read();
}

void AppearanceController::read() {
  theme_ = storedChoice<api::ThemePreference>([this] { return preferences_.themePreference(); },
                                              api::ThemePreference::system);
  zoom_ = storedChoice<api::ZoomPreference>([this] { return preferences_.zoomPreference(); },
                                            api::ZoomPreference::percent100);
}

// Notifies once for the two values together, even when neither has changed.
void AppearanceController::reload() {
  read();
  notifyListeners();
}

void AppearanceController::selectTheme(api::ThemePreference theme, Done done) {
  themeChoices_.selectChoice(theme, std::move(done));
}

void AppearanceController::selectZoom(api::ZoomPreference zoom, Done done) {
  zoomChoices_.selectChoice(zoom, std::move(done));
}

ThemeMode themeModeOf(api::ThemePreference theme) {
  switch (theme) {
    case api::ThemePreference::system: return ThemeMode::system;
    case api::ThemePreference::light: return ThemeMode::light;
    case api::ThemePreference::dark: return ThemeMode::dark;
  }
  // Reached only by a value outside the enumerators. With no default case, the compiler can warn
  // when a new enumerator is left out above.
  return ThemeMode::system;
}

ZoomLevel zoomLevelOf(api::ZoomPreference zoom) {
  switch (zoom) {
    case api::ZoomPreference::percent80: return ZoomLevel::percent80;
    case api::ZoomPreference::percent90: return ZoomLevel::percent90;
    case api::ZoomPreference::percent100: return ZoomLevel::percent100;
    case api::ZoomPreference::percent110: return ZoomLevel::percent110;
  }
  return ZoomLevel::percent100;
}

void applyAppearance(AppearanceController& appearance) {
  const auto apply = [&appearance] {
    Theme::instance().setMode(themeModeOf(appearance.theme()));
    Theme::instance().setZoom(zoomFactor(zoomLevelOf(appearance.zoom())));
  };
  apply();
  // Each change sets both mode and zoom, whichever one moved. The lambda refers to the controller,
  // and the connection ends when the controller, its sender, is destroyed.
  QObject::connect(&appearance, &Listenable::changed, &Theme::instance(), apply);
}

}  // namespace client
