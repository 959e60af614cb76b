#include "design_system/focus_ring.h"

#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpainterpath.h>

#include <algorithm>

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
    // QFocusFrame puts itself under its control after each move: a ring drawn inside the
    // control (flush with its scroll area) would be covered.
    if (wanted && (event->type() == QEvent::FocusIn || (event->type() != QEvent::Paint && inside()))) raise();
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

double focusRingGap() { return dpF(2); }
double focusRingReach() { return focusRingGap() + dpF(2); }

bool FocusRing::inside() const {
  if (widget() == nullptr || parentWidget() == nullptr) return false;
  const double reach = focusRingReach();
  return !unclipped().contains(edge().adjusted(-reach, -reach, reach, reach).toAlignedRect());
}

void FocusRing::paintEvent(QPaintEvent*) {
  if (widget() == nullptr) return;
  QPainter painter(this);
  const AppPalette& p = Theme::instance().palette();
  const QColor focus = QColor::fromRgba(p.focus);
  // Outside the control's edge, or just inside it where the outside would be cut.
  if (inside()) {
    paintInnerFocusRing(painter, edge(), focus, QColor::fromRgba(p.surface), dpF(2), dpF(radius_));
  } else {
    paintFocusRing(painter, edge(), focus, dpF(2), dpF(radius_));
  }
}

namespace {

// The band between two rounded outlines, `from` and `to` outside `edge`.
QPainterPath band(const QRectF& edge, double radius, double from, double to) {
  QPainterPath outer;
  outer.addRoundedRect(edge.adjusted(-to, -to, to, to), std::max(0.0, radius + to), std::max(0.0, radius + to));
  QPainterPath inner;
  inner.addRoundedRect(edge.adjusted(-from, -from, from, from), std::max(0.0, radius + from), std::max(0.0, radius + from));
  return outer.subtracted(inner);
}

}  // namespace

void paintFocusRing(QPainter& painter, const QRectF& edge, const QColor& color, double width, double radius,
                    double gap) {
  if (gap < 0) gap = focusRingGap();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(band(edge, radius, gap, gap + width), color);
  painter.restore();
}

void paintInnerFocusRing(QPainter& painter, const QRectF& edge, const QColor& color, const QColor& halo, double width,
                         double radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(band(edge, radius, -2 * width, -width), halo);
  painter.fillPath(band(edge, radius, -width, 0), color);
  painter.restore();
}

}  // namespace client
