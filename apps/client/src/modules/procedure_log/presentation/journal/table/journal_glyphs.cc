/*
 * Draws small icons from coordinates given as fractions of a square, so one outline serves
 * different sizes, and wraps one icon in a hoverable button. The button's paint step lays a hover
 * wash first and then calls the same drawing function the table header uses for its sort arrows.
 * Its emphasis flag picks both the colour and the bold variant, so the two change together.
 */
#include "modules/procedure_log/presentation/journal/table/journal_glyphs.h"

#include <QtGui/qpainterpath.h>

#include <cmath>

#include "design_system/display_zoom.h"
#include "design_system/widget_support.h"

namespace client::procedure_log {

void paintJournalGlyph(QPainter& painter, JournalGlyph glyph, const QRectF& box, const QColor& color, bool bold) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The largest centred square in the box is used, so an icon keeps its proportions: in a 24 by 18
  // box s is 18, o is (3, 0) and at(0.5, 0.5) gives (12, 9).
  const double s = std::min(box.width(), box.height());
  const QPointF o(box.center().x() - s / 2, box.center().y() - s / 2);
  auto at = [&](double x, double y) { return o + QPointF(x * s, y * s); };
  // The stroke grows with the icon but stays at least one pixel wide: at s = 10 the normal 0.85
  // becomes 1.
  QPen pen(color, std::max(1.0, s * (bold ? 0.13 : 0.085)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QPainterPath path;
  switch (glyph) {
    case JournalGlyph::filter:
      path.moveTo(at(0.15, 0.22));
      path.lineTo(at(0.85, 0.22));
      path.lineTo(at(0.58, 0.52));
      path.lineTo(at(0.58, 0.8));
      path.lineTo(at(0.42, 0.72));
      path.lineTo(at(0.42, 0.52));
      path.closeSubpath();
      if (bold) painter.setBrush(color);
      painter.drawPath(path);
      break;
    case JournalGlyph::arrowUp:
    case JournalGlyph::arrowDown: {
      const bool up = glyph == JournalGlyph::arrowUp;
      painter.drawLine(at(0.5, 0.18), at(0.5, 0.82));
      // The two heads mirror each other around 0.5: 0.43 and 0.18 for up, 0.57 and 0.82 for down.
      path.moveTo(at(0.25, up ? 0.43 : 0.57));
      path.lineTo(at(0.5, up ? 0.18 : 0.82));
      path.lineTo(at(0.75, up ? 0.43 : 0.57));
      painter.drawPath(path);
      break;
    }
    case JournalGlyph::columns:
      painter.drawRoundedRect(QRectF(at(0.15, 0.2), at(0.85, 0.8)), s * 0.06, s * 0.06);
      painter.drawLine(at(0.38, 0.2), at(0.38, 0.8));
      painter.drawLine(at(0.62, 0.2), at(0.62, 0.8));
      break;
    case JournalGlyph::grip:
      // Without a pen, the dots keep their exact radius instead of gaining half a stroke.
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      for (double x : {0.38, 0.62}) {
        for (double y : {0.28, 0.5, 0.72}) painter.drawEllipse(at(x, y), s * 0.06, s * 0.06);
      }
      break;
  }
  painter.restore();
}

GlyphButton::GlyphButton(JournalGlyph glyph, const QString& tooltip, double side, QWidget* parent)
    : Pressable(parent), glyph_(glyph), side_(side) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  followTheme(this);
}

void GlyphButton::setEmphasis(bool emphasised) {
  emphasis_ = emphasised;
  update();
}

QSize GlyphButton::sizeHint() const { return {dp(side_), dp(side_)}; }

void GlyphButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const AppPalette& p = pal();
  if (hoverAmount() > 0) {
    QColor hover = rgba(p.hover);
    // The palette colour's own alpha is scaled, so the wash fades in with the hover amount.
    hover.setAlphaF(hover.alphaF() * hoverAmount());
    roundedBox(painter, rect(), hover, QColor(0, 0, 0, 0), 0, dpF(4));
  }
  // Capped at 18 zoomed units, and at 62% of a small button: at zoom 1, a width of 24 gives 14.88.
  const double icon = std::min(dpF(18), width() * 0.62);
  const QColor color = rgba(emphasis_ ? p.primary : p.textSecondary);
  paintJournalGlyph(painter, glyph_, QRectF(width() / 2.0 - icon / 2, height() / 2.0 - icon / 2, icon, icon), color,
                    emphasis_);
}

}  // namespace client::procedure_log
