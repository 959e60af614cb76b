#include "design_system/focus_ring.h"

#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpainterpath.h>

#include "design_system/display_zoom.h"
#include "design_system/theme.h"

namespace client {

FocusRing::FocusRing(QWidget* target, double radius) : QFocusFrame(target), target_(target), radius_(radius) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  attach();
  // A ring lives beside its target (outside any scroll area that holds it), so a target
  // deleted on its own would leave the ring pointing at nothing.
  connect(target, &QObject::destroyed, this, [this] {
    target_ = nullptr;
    setWidget(nullptr);
    deleteLater();
  });
  // Repaint in the new colour or size when the theme changes.
  connect(&Theme::instance(), &Theme::changed, this, [this] { update(); });
}

void FocusRing::attach() {
  // Most controls are made before they are put in a layout: the frame can only find its
  // place beside the target once the target has a parent, and again whenever it changes.
  setWidget(nullptr);
  if (target_->parentWidget() != nullptr) setWidget(target_);
  // The style masks the frame to its margin, which would hide a ring drawn inside.
  clearMask();
  target_->installEventFilter(this);
  setVisible(widget() != nullptr && target_->hasFocus() && target_->isVisible());
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (target_ != nullptr && watched == target_ && event->type() == QEvent::ParentChange) {
    attach();
    return false;
  }
  // A control taken out of its parent for a while (a menu's widget action holds its
  // row so until shown) has nowhere to draw a ring; QFocusFrame would map through
  // the missing parent.
  if (QWidget* target = widget(); watched == target && target->parentWidget() == nullptr) return false;
  const bool handled = QFocusFrame::eventFilter(watched, event);
  if (!mask().isEmpty()) clearMask();
  // QFocusFrame shows itself whenever its target is shown or moved; the ring is for
  // the focused control only.
  if (QWidget* target = widget(); watched == target) {
    const bool wanted = target->hasFocus() && target->isVisible();
    if (wanted != isVisible()) setVisible(wanted);
    if (wanted && event->type() == QEvent::FocusIn) raise();
  }
  return handled;
}

QRectF FocusRing::edge() const {
  QWidget* target = widget();
  return {QPointF(target->mapTo(parentWidget(), QPoint(0, 0)) - pos()), QSizeF(target->size())};
}

QRect FocusRing::unclipped() const {
  QRect area = rect();
  for (const QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    area &= QRect(mapFrom(w, QPoint(0, 0)), w->size());
    if (w->isWindow()) break;
  }
  return area;
}

bool FocusRing::inside() const {
  if (widget() == nullptr || parentWidget() == nullptr) return false;
  const double width = dpF(2);
  return !unclipped().contains(edge().adjusted(-width, -width, width, width).toAlignedRect());
}

void FocusRing::paintEvent(QPaintEvent*) {
  if (widget() == nullptr) return;
  QPainter painter(this);
  const double width = dpF(2);
  // Outside the control's edge, or just inside it where the outside would be cut.
  const QRectF around = inside() ? edge().adjusted(width, width, -width, -width) : edge();
  paintFocusRing(painter, around, QColor::fromRgba(Theme::instance().palette().focus), width, dpF(radius_));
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
