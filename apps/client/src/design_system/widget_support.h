// Small helpers the kit's widgets share: the current palette, colour tokens as QColor,
// fonts and labels styled by a text token, rounded boxes, repainting on theme changes.
#pragma once

#include <algorithm>

#include <QtGui/qcolor.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qwidget.h>
#include <QtWidgets/qlabel.h>

#include <optional>

#include "design_system/display_zoom.h"
#include "design_system/palette.h"
#include "design_system/theme.h"
#include "design_system/typography.h"

namespace client {

inline QColor rgba(Argb color) { return QColor::fromRgba(color); }
inline const AppPalette& pal() { return Theme::instance().palette(); }

inline void styleLabel(QLabel* label, TextToken token, std::optional<Argb> color = std::nullopt) {
  const TextStyle style = AppTypography::style(token, pal());
  label->setFont(style.font);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, color ? rgba(*color) : style.color);
  label->setPalette(colours);
}

inline QFont fontOf(TextToken token) { return AppTypography::style(token, pal()).font; }

// The token's font, semi-bold when `strong`.
inline QFont weighted(TextToken token, bool strong) {
  QFont font = fontOf(token);
  font.setWeight(strong ? QFont::DemiBold : QFont::Normal);
  return font;
}

// A rounded rectangle whose border lies inside `box`; transparent fills and borders draw nothing.
inline void roundedBox(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& border, double width,
                       double radius) {
  painter.setRenderHint(QPainter::Antialiasing);
  const double half = width / 2;
  painter.setPen(border.alpha() == 0 || width <= 0 ? QPen(Qt::NoPen) : QPen(border, width));
  painter.setBrush(fill.alpha() == 0 ? QBrush(Qt::NoBrush) : QBrush(fill));
  painter.drawRoundedRect(box.adjusted(half, half, -half, -half), radius, radius);
}

// The busy arc of a button or a page: three quarters of a circle inside `box`, turned by
// `degrees`, in a round-capped stroke of `width`.
inline void paintBusyArc(QPainter& painter, const QRectF& box, const QColor& color, double width, double degrees) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  const double half = width / 2;
  painter.drawArc(box.adjusted(half, half, -half, -half), static_cast<int>(-degrees * 16), 270 * 16);
}

// The widest the widget may be, in logical pixels at the zoom in force, also after a
// change of zoom.
inline void setMaximumLogicalWidth(QWidget* widget, double logical) {
  widget->setMaximumWidth(dp(logical));
  QObject::connect(&Theme::instance(), &Theme::changed, widget,
                   [widget, logical] { widget->setMaximumWidth(dp(logical)); });
}

// The rows of a column kept narrower than the layout it sits in (a page's column of a
// maximum width). That layout asks the column's height for its own, wider width, at which
// wrapping rows (a row of buttons) hold more on a line than the column will: the column
// would be laid out shorter than it needs and cut its last lines. Its height is the one
// for the width it will have.
class CappedColumnLayout : public QVBoxLayout {
 public:
  using QVBoxLayout::QVBoxLayout;
  int heightForWidth(int width) const override { return QVBoxLayout::heightForWidth(capped(width)); }
  int minimumHeightForWidth(int width) const override {
    return QVBoxLayout::minimumHeightForWidth(capped(width));
  }

 private:
  int capped(int width) const {
    const QWidget* column = parentWidget();
    if (column == nullptr) return width;
    const QMargins margins = column->contentsMargins();
    return std::min(width, column->maximumWidth() - margins.left() - margins.right());
  }
};

// Lays out and repaints the widget whenever the theme changes.
inline void followTheme(QWidget* widget) {
  QObject::connect(&Theme::instance(), &Theme::changed, widget, [widget] {
    widget->updateGeometry();
    widget->update();
  });
}

}  // namespace client
