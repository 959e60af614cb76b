// The one theme of the running application: mode, display zoom, reduced motion and
// the palette they select. Widgets restyle on `changed`; "system" and reduced motion
// follow the desktop's settings (the freedesktop settings portal).
#pragma once

#include <QtCore/qobject.h>

#include <cstdint>

#include "design_system/density.h"
#include "design_system/palette.h"

namespace client {

enum class ThemeMode : std::uint8_t { system, light, dark };

class Theme : public QObject {
  Q_OBJECT

 public:
  static Theme& instance();

  ThemeMode mode() const { return mode_; }
  void setMode(ThemeMode mode);
  // The display zoom factor (0.8, 0.9, 1.0, 1.1); a factor that is not a finite
  // number between 0.5 and 2 is ignored.
  double zoom() const { return zoom_; }
  void setZoom(double factor);

  // The dark palette is in use: the dark mode, or the system mode on a desktop that
  // prefers dark.
  bool isDark() const;
  const AppPalette& palette() const { return isDark() ? AppPalette::dark() : AppPalette::light(); }
  const AppDensity& density() const { return AppDensity::standard(); }
  // The desktop asks to reduce or disable animations.
  bool reducedMotion() const { return system_reduced_motion_; }

  // What the desktop prefers, as the settings portal reports it.
  void setSystemDark(bool dark);
  void setSystemReducedMotion(bool reduced);
  // Reads the desktop's colour scheme and animation settings and follows their
  // changes; does nothing without a session bus.
  void followDesktop();

 signals:
  // Just before the palette turns (light to dark or back), while widgets still show the
  // old one: what animates the change takes its picture here.
  void aboutToTurn();
  void changed();

 private:
  friend class PortalListener;
  Theme() = default;
  void applyPortalSetting(const QString& name_space, const QString& key, const QVariant& value);

  ThemeMode mode_ = ThemeMode::system;
  double zoom_ = 1.0;
  bool system_dark_ = false;
  bool system_reduced_motion_ = false;
  // The two desktop settings that ask for less motion, either of which is enough.
  bool portal_reduced_motion_ = false;
  bool animations_disabled_ = false;
};

}  // namespace client
