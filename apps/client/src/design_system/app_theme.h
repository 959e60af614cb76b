// The Qt theme built from a palette and the density: Fusion under the application's
// proxy style, a QPalette and a generated style sheet for Qt's stock widgets (text
// fields, menus, tooltips, scrollbars), applied to the application and applied
// again whenever the theme changes mode or zoom.
#pragma once

#include "design_system/density.h"
#include "design_system/palette.h"

class QApplication;
class QPalette;
class QString;
class QWidget;

namespace client {

struct AppTheme {
  static QPalette material(const AppPalette& palette, const AppDensity& density);
  // The style sheet of the stock widgets at the current zoom.
  static QString styleSheet(const AppPalette& palette, const AppDensity& density);
  // Installs the style, palette, font and style sheet of the current theme, and
  // follows Theme::changed.
  static void install(QApplication& app);
  // Marks a text field as in error (its outline turns "color.danger").
  static void setError(QWidget* field, bool error);
};

}  // namespace client
