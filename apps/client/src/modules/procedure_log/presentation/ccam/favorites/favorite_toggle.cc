/*
 * Draws a star over an icon button that has no icon of its own. The state sets the tooltip, the
 * colour and whether the star is filled. The drawing is static and takes its state as an argument,
 * so lists can paint the same star without creating a button.
 */
#include "modules/procedure_log/presentation/ccam/favorites/favorite_toggle.h"

#include <QtGui/qpainter.h>
#include <QtGui/qpainterpath.h>

#include <cmath>
#include <numbers>

#include "design_system/display_zoom.h"
#include "design_system/widget_support.h"

namespace client::procedure_log {

FavoriteToggle::FavoriteToggle(bool favorite, QWidget* parent) : AppIconButton(AppIcon::none, {}, parent) {
  setFavorite(favorite);
  followTheme(this);
}

void FavoriteToggle::setFavorite(bool favorite) {
  favorite_ = favorite;
  setTooltip(tooltipOf(favorite));
  update();
}

QString FavoriteToggle::tooltipOf(bool favorite) {
  return favorite ? QStringLiteral("Retirer des favoris") : QStringLiteral("Ajouter aux favoris");
}

QColor FavoriteToggle::colorOf(bool favorite) { return rgba(favorite ? pal().primary : pal().textMuted); }

void FavoriteToggle::paintStar(QPainter& painter, const QRectF& box, double size, bool favorite) {
  // Five points on a circle, the inner corners at 0.45 of the radius.
  const QPointF centre = box.center() + QPointF(0, size * 0.04);
  // For a size of 100 the outer radius is 46 and the inner one 20.7. A star's top point reaches
  // further from its centre than its two lower points, hence the slight downward shift of the
  // centre above.
  const double outer = size * 0.46;
  const double inner = outer * 0.45;
  QPainterPath star;
  // Ten corners at steps of 36 degrees, starting straight up at -90; even ones lie on the outer
  // circle, odd ones on the inner.
  for (int i = 0; i < 10; ++i) {
    const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const double r = i % 2 == 0 ? outer : inner;
    const QPointF at(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
    if (i == 0) {
      star.moveTo(at);
    } else {
      star.lineTo(at);
    }
  }
  star.closeSubpath();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = colorOf(favorite);
  painter.setPen(QPen(color, size / 13.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(favorite ? QBrush(color) : QBrush(Qt::NoBrush));
  painter.drawPath(star);
  painter.restore();
}

// The base paints first, so the star lies on top of the button's own background.
void FavoriteToggle::paintEvent(QPaintEvent* event) {
  AppIconButton::paintEvent(event);
  QPainter painter(this);
  paintStar(painter, QRectF(rect()), dpF(iconSize()), favorite_);
}

}  // namespace client::procedure_log
