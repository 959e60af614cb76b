#include "modules/procedure_log/presentation/analytics/charts/axis_chart.h"

#include <QtCharts/qabstractseries.h>
#include <QtCore/qeasingcurve.h>
#include <QtWidgets/qgraphicslayout.h>
#include <QtGui/qcursor.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qtooltip.h>

#include <cmath>

#include "design_system/display_zoom.h"
#include "design_system/motion.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"

namespace client::procedure_log {

void animate(QChart* chart) {
  const int duration = AppMotion::of(150);
  chart->setAnimationOptions(duration > 0 ? QChart::SeriesAnimations : QChart::NoAnimation);
  chart->setAnimationDuration(duration);
  chart->setAnimationEasingCurve(QEasingCurve::Linear);
}

AxisChart::AxisChart(QWidget* parent) : QChartView(parent), palette_(pal()), x_(new QValueAxis), y_(new QValueAxis) {
  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setBackgroundVisible(false);
  chart->setPlotAreaBackgroundVisible(false);
  chart->setMargins({0, 0, 0, 0});
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setBackgroundRoundness(0);
  // A view starts with a chart of its own and lets it go, undeleted, when given another.
  QChart* standIn = this->chart();
  setChart(chart);
  delete standIn;
  setRenderHint(QPainter::Antialiasing);
  setFrameShape(QFrame::NoFrame);
  setStyleSheet(QStringLiteral("background: transparent"));
  setMouseTracking(true);
  for (QValueAxis* axis : {x_, y_}) {
    axis->setLabelsVisible(false);
    axis->setLineVisible(false);
    axis->setMinorGridLineVisible(false);
    axis->setTitleVisible(false);
    axis->setGridLinePen(QPen(rgba(palette_.border), 1));
  }
  // The grid is drawn here, under the series: the axes' own lines keep an earlier plot
  // area when it is set by hand.
  x_->setGridLineVisible(false);
  y_->setGridLineVisible(false);
  y_->setTickCount(5);
  chart->addAxis(x_, Qt::AlignBottom);
  chart->addAxis(y_, Qt::AlignLeft);
  animate(chart);
}

void AxisChart::setAxes(Axes axes) {
  axes_ = std::move(axes);
  // Half a position on each side: the first and last dots or bars stay whole.
  x_->setRange(-0.5, std::max(axes_.points, 1) - 0.5);
  placePlot();
}

void AxisChart::attach(QAbstractSeries* series) {
  chart()->addSeries(series);
  series->attachAxis(x_);
  series->attachAxis(y_);
}

double AxisChart::positionWidth() const {
  const double span = x_->max() - x_->min();
  return span > 0 ? chart()->plotArea().width() / span : chart()->plotArea().width();
}

void AxisChart::placePlot() {
  const QSize size = viewport()->size();
  // The series are clipped to the plot area: it reaches above the top grid line by the
  // largest dot's radius and half a line, so that a value at the top shows whole.
  const int headroom = dp(6);
  const int top = dp(8) - headroom;
  const int right = dp(8);
  const int height = std::max(1, size.height() - top - dp(axes_.bottom));
  // The value labels' column is as wide as the widest of them ("1,5 k €" whole).
  int left = dp(axes_.left);
  if (axes_.valueLabel) {
    const QFontMetricsF metrics(AppTypography::style(TextToken::axis, palette_).font);
    for (int k = 0; k <= 4; ++k) {
      left = std::max(left, static_cast<int>(std::ceil(metrics.horizontalAdvance(axes_.valueLabel(k)))) + dp(6) + 1);
    }
  }
  chart()->resize(size);
  chart()->setPlotArea(QRectF(left, top, std::max(1, size.width() - left - right), height));
  y_->setRange(0, height > headroom ? axes_.top * height / (height - headroom) : axes_.top);
  // Axes, grid and series take the new area now, not at the next layout pass.
  chart()->layout()->activate();
  laidOut();
}

void AxisChart::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  placePlot();
}

QPointF AxisChart::positionOf(double x, double y) const {
  const QRectF plot = chart()->plotArea();
  return {plot.left() + (x - x_->min()) / std::max(1e-9, x_->max() - x_->min()) * plot.width(),
          plot.bottom() - y / std::max(1e-9, y_->max()) * plot.height()};
}

void AxisChart::drawBackground(QPainter* painter, const QRectF& rect) {
  QChartView::drawBackground(painter, rect);
  if (!axes_.grid) return;
  const QRectF plot = chart()->plotArea();
  painter->save();
  painter->setPen(QPen(rgba(palette_.border), 1));
  for (int k = 0; k <= 4; ++k) {
    const double y = std::round(positionOf(x_->min(), axes_.top * k / 4).y()) + 0.5;
    painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }
  painter->restore();
}

void AxisChart::drawForeground(QPainter* painter, const QRectF& rect) {
  QChartView::drawForeground(painter, rect);
  const QRectF plot = chart()->plotArea();
  const auto position = [this](double x, double y) { return positionOf(x, y); };
  const TextStyle style = AppTypography::style(TextToken::axis, palette_);
  painter->save();
  painter->setFont(style.font);
  painter->setPen(style.color);
  const QFontMetricsF metrics(style.font);
  if (axes_.valueLabel) {
    for (int k = 0; k <= 4; ++k) {
      const QPointF at = position(x_->min(), axes_.top * k / 4);
      const QRectF box(0, at.y() - metrics.height() / 2, plot.left() - dp(6), metrics.height());
      painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, axes_.valueLabel(k));
    }
  }
  if (axes_.positionLabel) {
    for (int i = 0; i < axes_.points; ++i) {
      const QString text = axes_.positionLabel(i);
      if (text.isEmpty()) continue;
      const QPointF at = position(i, 0);
      if (axes_.positionLabelWidth > 0) {
        const double width = dp(axes_.positionLabelWidth);
        const QRectF box(at.x() - width / 2, plot.bottom() + dp(4), width, metrics.height() * 2);
        // At most two lines, the second elided.
        QString shown = text;
        const QStringList words = text.split(QLatin1Char(' '));
        QString first;
        int used = 0;
        for (; used < words.size(); ++used) {
          const QString next = first.isEmpty() ? words[used] : first + QLatin1Char(' ') + words[used];
          if (metrics.horizontalAdvance(next) > width && !first.isEmpty()) break;
          first = next;
        }
        first = metrics.elidedText(first, Qt::ElideRight, width);
        const QString rest = metrics.elidedText(words.mid(used).join(QLatin1Char(' ')), Qt::ElideRight, width);
        shown = rest.isEmpty() ? first : first + QLatin1Char('\n') + rest;
        painter->drawText(box, Qt::AlignHCenter | Qt::AlignTop, shown);
      } else {
        const double width = metrics.horizontalAdvance(text);
        painter->drawText(QPointF(at.x() - width / 2, plot.bottom() + dp(6) + metrics.ascent()), text);
      }
    }
  }
  painter->restore();
}

void AxisChart::showTip(const QString& text) {
  if (text.isEmpty()) {
    QToolTip::hideText();
    return;
  }
  QToolTip::showText(QCursor::pos(), plainToolTip(text), this);
}

}  // namespace client::procedure_log
