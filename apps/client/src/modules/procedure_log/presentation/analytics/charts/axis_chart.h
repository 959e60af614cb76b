// A chart over a horizontal position axis and a value axis from 0 to 4 steps, whose axis
// texts this widget draws itself at the chart's positions: category labels of the chart
// toolkit must be unique (one "janv." per year is not) and hold one line. Its axes carry the
// grid only. The plot area is fixed: `left` px for the value labels, `bottom` for the
// position labels.
#pragma once

#include <QtCharts/qchartview.h>
#include <QtCharts/qvalueaxis.h>

#include <functional>
#include <optional>

#include "design_system/palette.h"

namespace client::procedure_log {

class AxisChart : public QChartView {
  Q_OBJECT

 public:
  // Every member has an initializer of its own: a designated initializer may leave any out.
  struct Axes {
    int points = 0;
    double top = 4;  // the value axis's end: 4 steps
    std::function<QString(int step)> valueLabel{};  // none: no value labels
    std::function<QString(int position)> positionLabel;  // empty: none at that position
    int left = 48;
    int bottom = 28;
    int positionLabelWidth = 0;  // 0: unbounded, one line; else a box of that width, two lines
    bool grid = true;
  };

  explicit AxisChart(QWidget* parent = nullptr);

  QValueAxis* xAxis() const { return x_; }
  QValueAxis* yAxis() const { return y_; }
  const Axes& axes() const { return axes_; }
  // Pixels per position across the plot area.
  double positionWidth() const;

 protected:
  // Sets the axes; the series are added by the subclass, then `attach`.
  void setAxes(Axes axes);
  void attach(QAbstractSeries* series);
  // After a resize: the plot area is known.
  virtual void laidOut() {}
  void resizeEvent(QResizeEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;
  // Shows `text` as a tooltip at the pointer; an empty text hides it.
  void showTip(const QString& text);
  const AppPalette& palette_;

 private:
  void placePlot();
  // The scene position of a value at a horizontal position.
  QPointF positionOf(double x, double y) const;
  Axes axes_;
  QValueAxis* x_;
  QValueAxis* y_;
};

// 150 ms, linear; none under reduced motion.
void animate(QChart* chart);

}  // namespace client::procedure_log
