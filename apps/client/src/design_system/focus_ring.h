// The 2-pixel focus ring in "color.focus", drawn outside the control's edge.
#pragma once

#include <QtWidgets/qfocusframe.h>

class QPainter;
class QRectF;
class QColor;

namespace client {

// A frame that follows one widget and shows around it while it has keyboard focus.
// It is a sibling window-less widget painted over the target's surroundings, so the
// ring never takes space inside the control.
class FocusRing : public QFocusFrame {
 public:
  // Radius 2 for controls; 4 for the dashboard's figure cards.
  explicit FocusRing(QWidget* target, double radius = 2);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
};

// For self-drawn widgets: a ring of `width` around `edge` (stroke outside the edge),
// with corners of `radius`.
void paintFocusRing(QPainter& painter, const QRectF& edge, const QColor& color, double width = 2,
                    double radius = 2);

}  // namespace client
