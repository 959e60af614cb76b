/*
 * Turns an icon constant into a tinted picture and draws it. Painting asks for a picture at the
 * resolution of the painter's device; on a cache miss the SVG is found by its file name, rendered
 * in device pixels, recoloured and stored in a hash shared by all callers. A constant without a
 * file gives a null pixmap, which painting skips. Pixmaps belong to the GUI thread and the hash
 * has no lock, so calls must stay on that thread.
 */
#include "design_system/icons.h"

#include <QtCore/qhash.h>
#include <QtCore/qstring.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpixmap.h>
#include <QtSvg/qsvgrenderer.h>

#include <cmath>

// Stays outside the namespace: Q_INIT_RESOURCE declares an external function, which would
// otherwise be looked up in client and fail to link.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace client {

// Has no default label, so a compiler that checks switches over enums can report a constant left
// without a file. The views point at string literals and stay valid for the whole run.
std::string_view AppIcons::fileName(AppIcon icon) {
  switch (icon) {
    case AppIcon::none: return {};
    case AppIcon::info: return "info.svg";
    case AppIcon::success: return "success.svg";
    case AppIcon::warning: return "warning.svg";
    case AppIcon::danger: return "danger.svg";
    case AppIcon::dangerVerdict: return "danger_verdict.svg";
    case AppIcon::add: return "add.svg";
    case AppIcon::close: return "close.svg";
    case AppIcon::check: return "check.svg";
    case AppIcon::search: return "search.svg";
    case AppIcon::chevronDown: return "chevron_down.svg";
    case AppIcon::chevronRight: return "chevron_right.svg";
    case AppIcon::chevronLeft: return "chevron_left.svg";
    case AppIcon::calendar: return "calendar.svg";
    case AppIcon::menu: return "menu.svg";
    case AppIcon::more: return "more.svg";
    case AppIcon::inbox: return "inbox.svg";
    case AppIcon::eye: return "eye.svg";
    case AppIcon::eyeOff: return "eye_off.svg";
    case AppIcon::edit: return "edit.svg";
    case AppIcon::remove: return "delete.svg";
    case AppIcon::settings: return "settings.svg";
    case AppIcon::lock: return "lock.svg";
    case AppIcon::sync: return "sync.svg";
    case AppIcon::document: return "document.svg";
    case AppIcon::copy: return "copy.svg";
    case AppIcon::backspace: return "backspace.svg";
    case AppIcon::journal: return "journal.svg";
    case AppIcon::chart: return "chart.svg";
    case AppIcon::ledger: return "ledger.svg";
    case AppIcon::wallet: return "wallet.svg";
    case AppIcon::scale: return "scale.svg";
    case AppIcon::code: return "code.svg";
    case AppIcon::list: return "list.svg";
    case AppIcon::database: return "database.svg";
    case AppIcon::computer: return "computer.svg";
    case AppIcon::phone: return "phone.svg";
    case AppIcon::journalBold: return "journal_bold.svg";
    case AppIcon::inboxBold: return "inbox_bold.svg";
    case AppIcon::chartBold: return "chart_bold.svg";
    case AppIcon::ledgerBold: return "ledger_bold.svg";
    case AppIcon::walletBold: return "wallet_bold.svg";
    case AppIcon::scaleBold: return "scale_bold.svg";
    case AppIcon::codeBold: return "code_bold.svg";
    case AppIcon::listBold: return "list_bold.svg";
    case AppIcon::databaseBold: return "database_bold.svg";
    case AppIcon::computerBold: return "computer_bold.svg";
    case AppIcon::settingsBold: return "settings_bold.svg";
    case AppIcon::key: return "key.svg";
    case AppIcon::qrCode: return "qr_code.svg";
    case AppIcon::face: return "face.svg";
    case AppIcon::fingerprint: return "fingerprint.svg";
  }
  return {};
}

QPixmap AppIcons::pixmap(AppIcon icon, double size, const QColor& color, double devicePixelRatio) {
  const std::string_view name = fileName(icon);
  // Rounded up so that a fraction keeps its pixel: 15 at a ratio of 1.25 is 18.75, hence 19.
  const int side = static_cast<int>(std::ceil(size * devicePixelRatio));
  if (name.empty() || side <= 0) return {};
  // Painted icons are few and small: one tinted picture per icon, size and colour.
  static QHash<QString, QPixmap> cache;
  const QString key = QStringLiteral("%1/%2/%3")
                          .arg(QLatin1StringView(name.data(), static_cast<qsizetype>(name.size())))
                          .arg(side)
                          .arg(color.rgba());
  if (const auto found = cache.constFind(key); found != cache.constEnd()) return *found;
  // Runs once, at the first cache miss, and must come before the renderer opens a path under
  // ":/icons/".
  static const bool loaded = (initIconResources(), true);
  (void)loaded;
  QSvgRenderer renderer(QStringLiteral(":/icons/") + QLatin1StringView(name.data(), static_cast<qsizetype>(name.size())));
  QPixmap picture(side, side);
  picture.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixmap is changed and copied below.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    // Keep the drawing's coverage, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), color);
  }
  // Set only after drawing: a ratio set earlier would scale the painter's coordinates, and a
  // square of `side` units would overrun the picture.
  picture.setDevicePixelRatio(devicePixelRatio);
  // Bounds the cache by starting over once it holds 513 pictures. Copies already handed out share
  // their data by reference count, so they survive.
  if (cache.size() > 512) cache.clear();
  cache.insert(key, picture);
  return picture;
}

void AppIcons::paint(QPainter& painter, AppIcon icon, const QRectF& box, double size, const QColor& color) {
  const QPixmap picture = pixmap(icon, size, color, painter.device()->devicePixelRatioF());
  if (picture.isNull()) return;
  // With a box 40 wide and a size of 20, the left edge lies 10 inside the box.
  const QRectF target(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
  painter.drawPixmap(target, picture, QRectF(picture.rect()));
}

}  // namespace client
