#include "design_system/focus_ring.h"

#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpainterpath.h>

#include "design_system/display_zoom.h"
#include "design_system/theme.h"

namespace client {

FocusRing::FocusRing(QWidget* target, double radius) : QFocusFrame(target), radius_(radius) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setWidget(target);
  setVisible(target->hasFocus());
  // A ring lives beside its target (outside any scroll area that holds it), so a target
  // deleted on its own would leave the ring pointing at nothing.
  connect(target, &QObject::destroyed, this, [this] {
    setWidget(nullptr);
    deleteLater();
  });
  // Repaint in the new colour or size when the theme changes.
  connect(&Theme::instance(), &Theme::changed, this, [this] { update(); });
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  // A control taken out of its parent for a while (a menu's widget action holds its
  // row so until shown) has nowhere to draw a ring; QFocusFrame would map through
  // the missing parent.
  if (QWidget* target = widget(); watched == target && target->parentWidget() == nullptr) return false;
  const bool handled = QFocusFrame::eventFilter(watched, event);
  // QFocusFrame shows itself whenever its target is shown or moved; the ring is for
  // the focused control only.
  if (QWidget* target = widget(); watched == target) {
    const bool wanted = target->hasFocus() && target->isVisible();
    if (wanted != isVisible()) setVisible(wanted);
    if (wanted && event->type() == QEvent::FocusIn) raise();
  }
  return handled;
}

void FocusRing::paintEvent(QPaintEvent*) {
  QWidget* target = widget();
  if (target == nullptr) return;
  QPainter painter(this);
  // The target's edge inside this frame, which is larger by the ring's margin.
  const QRectF edge(target->mapTo(parentWidget(), QPoint(0, 0)) - pos(), target->size());
  paintFocusRing(painter, edge, QColor::fromRgba(Theme::instance().palette().focus), dpF(2), dpF(radius_));
}

void paintFocusRing(QPainter& painter, const QRectF& edge, const QColor& color, double width, double radius) {
  // The outer and inner outlines, filled between: a stroke aligned outside the edge.
  const QRectF outer = edge.adjusted(-width, -width, width, width);
  QPainterPath ring;
  ring.addRoundedRect(outer, radius + width, radius + width);
  QPainterPath inner;
  inner.addRoundedRect(edge, radius, radius);
  ring = ring.subtracted(inner);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(ring, color);
  painter.restore();
}

}  // namespace client
