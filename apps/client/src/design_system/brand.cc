#include "design_system/brand.h"

#include <QtGui/qpainter.h>
#include <QtGui/qpainterpath.h>

#include <algorithm>
#include <cmath>

#include "design_system/display_zoom.h"
#include "design_system/theme.h"
#include "design_system/typography.h"
#include "design_system/widget_support.h"

namespace client {

void paintBrandMark(QPainter& painter, const QRectF& area, const QColor& mark, const QColor& accent, double stroke) {
  const double side = std::min(area.width(), area.height());
  if (side <= 0) return;
  const double unit = side / 48;
  const QPointF origin(area.center().x() - side / 2, area.center().y() - side / 2);
  const auto at = [&](double x, double y) { return origin + QPointF(x * unit, y * unit); };
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(mark, stroke * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.drawLine(at(7, 24), at(41, 24));
  painter.drawLine(at(11, 18), at(17, 30));
  painter.drawLine(at(21, 18), at(27, 30));
  pen.setColor(accent);
  painter.setPen(pen);
  painter.drawLine(at(31, 18), at(37, 30));
  painter.restore();
}

// ---------------------------------------------------------------- BrandMark

BrandMark::BrandMark(double size, QWidget* parent) : QWidget(parent), size_(size) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    updateGeometry();
    update();
  });
}

QSize BrandMark::sizeHint() const { return {dp(size_), dp(size_)}; }

void BrandMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintBrandMark(painter, rect(), rgba(pal().text), rgba(pal().brandAccent), 4);
}

// ---------------------------------------------------------------- BrandLockup

BrandLockup::BrandLockup(const QString& lead, const QString& emphasis, QWidget* parent)
    : QWidget(parent), lead_(lead), emphasis_(emphasis) {
  setAccessibleName(lead + QStringLiteral(" ") + emphasis);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    updateGeometry();
    update();
  });
}

QFont BrandLockup::leadFont() const {
  QFont font = AppTypography::style(TextToken::title, pal()).font;
  font.setPixelSize(dp(17));
  font.setLetterSpacing(QFont::AbsoluteSpacing, -dpF(0.17));
  return font;
}

QSize BrandLockup::sizeHint() const {
  const QFont lead = leadFont();
  QFont emphasis = lead;
  emphasis.setItalic(true);
  const double text = QFontMetricsF(lead).horizontalAdvance(lead_ + QStringLiteral(" ")) +
                      QFontMetricsF(emphasis).horizontalAdvance(emphasis_);
  return {static_cast<int>(std::ceil(dpF(24 + 9.6) + text)), std::max(dp(24), QFontMetrics(lead).height())};
}

QSize BrandLockup::minimumSizeHint() const { return {dp(24), sizeHint().height()}; }

void BrandLockup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double mark = dpF(24);
  paintBrandMark(painter, QRectF(0, (height() - mark) / 2, mark, mark), rgba(pal().text), rgba(pal().brandAccent), 4);
  const QFont lead = leadFont();
  QFont emphasis = lead;
  emphasis.setItalic(true);
  double x = mark + dpF(9.6);
  const double room = width() - x;
  const QString leadText = lead_ + QStringLiteral(" ");
  const double leadWidth = QFontMetricsF(lead).horizontalAdvance(leadText);
  painter.setFont(lead);
  painter.setPen(rgba(pal().text));
  const QRectF line(x, 0, room, height());
  if (leadWidth >= room) {
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(lead).elidedText(leadText, Qt::ElideRight, room));
    return;
  }
  painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, leadText);
  x += leadWidth;
  painter.setFont(emphasis);
  painter.setPen(rgba(pal().primary));
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(emphasis).elidedText(emphasis_, Qt::ElideRight, width() - x));
}

// ---------------------------------------------------------------- BrandAppIcon

BrandAppIcon::BrandAppIcon(double size, QWidget* parent) : QWidget(parent), size_(size) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    updateGeometry();
    update();
  });
}

QSize BrandAppIcon::sizeHint() const { return {dp(size_), dp(size_)}; }

BrandAppIcon::Colors BrandAppIcon::colors(bool dark) {
  if (dark) return {QColor::fromRgba(0xFF16202A), QColor::fromRgba(0xFF16202A), QColor::fromRgba(0xFFF6F6F3),
                    QColor::fromRgba(0xFF3FB27E)};
  return {QColor::fromRgba(0xFFF6F6F3), QColor::fromRgba(0x1F16202A), QColor::fromRgba(0xFF16202A),
          QColor::fromRgba(0xFF2E9A68)};
}

void BrandAppIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Colors c = colors(pal().brightness == Brightness::dark);
  const double side = std::min(width(), height());
  const double scale = side / 48;
  const QRectF tile(0.5, 0.5, side - 1, side - 1);
  painter.setPen(QPen(c.border, 1));
  painter.setBrush(c.tile);
  painter.drawRoundedRect(tile, 10.7376 * scale, 10.7376 * scale);
  const double mark = 36 * scale;
  paintBrandMark(painter, QRectF((side - mark) / 2, (side - mark) / 2, mark, mark), c.mark, c.accent, 3.5);
}

}  // namespace client
