// The kit's outline icons, named by role: SVGs drawn in black on a 24-unit grid,
// kept in the Qt resources and tinted when painted.
#pragma once

#include <cstdint>
#include <string_view>

class QColor;
class QPainter;
class QPixmap;
class QRectF;

namespace client {

enum class AppIcon : std::uint8_t {
  none,
  info,
  success,
  warning,
  danger,
  dangerVerdict,
  add,
  close,
  check,
  search,
  chevronDown,
  chevronRight,
  chevronLeft,
  calendar,
  menu,
  more,
  inbox,
  eye,
  eyeOff,
  edit,
  remove,
  settings,
  lock,
  sync,
  document,
  copy,
  backspace,
  // The navigation's destinations; each "…Bold" is the selected form of its glyph.
  journal,
  chart,
  ledger,
  wallet,
  scale,
  code,
  list,
  database,
  computer,
  phone,
  journalBold,
  inboxBold,
  chartBold,
  ledgerBold,
  walletBold,
  scaleBold,
  codeBold,
  listBold,
  databaseBold,
  computerBold,
  settingsBold,
  key,
  qrCode,
  face,
  fingerprint,
};

struct AppIcons {
  // The resource file name of an icon ("info.svg"); empty for none.
  static std::string_view fileName(AppIcon icon);
  // The icon in `color`, `size` logical pixels square, at the device pixel ratio.
  static QPixmap pixmap(AppIcon icon, double size, const QColor& color, double devicePixelRatio);
  // Paints the icon centred in `box` at `size` pixels.
  static void paint(QPainter& painter, AppIcon icon, const QRectF& box, double size, const QColor& color);
};

}  // namespace client
