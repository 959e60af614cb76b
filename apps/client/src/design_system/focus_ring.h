// The 2-pixel focus ring in "color.focus", drawn outside the control's edge with a
// 2-pixel gap between them: the ring then stands against the control's background
// alone, which it contrasts with in both themes, and never against the control's own
// fill (a dark primary button, a red one, a selected chip), where it would vanish.
#pragma once

#include <QtWidgets/qfocusframe.h>

class QPainter;
class QRectF;
class QColor;

namespace client {

// A frame that follows one widget and shows around it while it has keyboard focus.
// It is a sibling window-less widget painted over the target's surroundings, so the
// ring never takes space inside the control; where the control stands flush with the
// edge of what clips it (a scroll area, say), the ring is drawn just inside the control
// instead, so that it always shows whole, with a band of the surface colour inside it
// that keeps it apart from the control's fill.
class FocusRing : public QFocusFrame {
 public:
  // Radius 2 for controls; 4 for the dashboard's figure cards. The target may not have
  // its parent yet: the ring takes its place beside it once it has one.
  explicit FocusRing(QWidget* target, double radius = 2);
  // Whether the ring is drawn inside the control, as it would be cut outside.
  bool inside() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Follows the target from its present parent.
  void attach();
  // The target's edge in this frame, and the part of this frame its ancestors let show.
  QRectF edge() const;
  QRect unclipped() const;
  QWidget* target_;
  double radius_;
};

// The gap between a control's edge and its ring, and how far the ring reaches past the edge.
double focusRingGap();
double focusRingReach();

// For self-drawn widgets: a ring of `width` around `edge`, `gap` outside it, with corners
// of `radius` (at the edge; the ring's own corners are rounder by its distance).
void paintFocusRing(QPainter& painter, const QRectF& edge, const QColor& color, double width = 2,
                    double radius = 2, double gap = -1);
// A ring just inside `edge` with a band of `halo` inside it, for a control that cannot
// show one outside (a row of a list that fills its view).
void paintInnerFocusRing(QPainter& painter, const QRectF& edge, const QColor& color, const QColor& halo,
                         double width = 2, double radius = 2);

}  // namespace client
