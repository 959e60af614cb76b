// The control heights of the kit, in logical pixels (before the display zoom).
#pragma once

namespace client {

struct AppDensity {
  int control = 36;       // buttons, tab heads, sidebar items, text fields
  int controlSmall = 30;  // small buttons, check rows of menus
  int iconButton = 32;
  int chip = 28;
  int row = 38;        // rows of the journal table and of the ledgers
  bool touch = false;  // touch-sized controls

  // The one density of the application, used by both themes.
  static const AppDensity& standard() {
    static constexpr AppDensity density{};
    return density;
  }
};

}  // namespace client
