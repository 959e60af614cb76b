// The charts of shares: a doughnut with its legend list, columns, one stacked bar with its
// legend, and ranked horizontal bars. Each is built from its slices alone and reports a tap
// on a selectable slice by its index; none keeps any state.
#pragma once

#include <QtWidgets/qwidget.h>

#include <functional>
#include <optional>
#include <vector>

#include "design_system/actions.h"
#include "modules/procedure_log/presentation/analytics/charts/axis_chart.h"
#include "modules/procedure_log/presentation/analytics/charts/chart_scale.h"

class QChartView;
class QPieSeries;
class QStackedBarSeries;

namespace client::procedure_log {

using SliceTap = std::function<void(int index)>;
// The text beside slice i: its count, or its count and share.
using SliceText = std::function<QString(int index)>;

// A highlighted row of a legend or of ranked bars: selected in the soft primary colour,
// hovered when selectable, pressable only then.
class ShareRow : public Pressable {
  Q_OBJECT

 public:
  ShareRow(bool selectable, bool selected, const QString& tooltip, const QString& accessible, QWidget* parent = nullptr);
  bool selected() const { return selected_; }

 protected:
  Qt::CursorShape idleCursor() const override { return Qt::ArrowCursor; }
  void paintEvent(QPaintEvent* event) override;

 private:
  bool selected_;
};

class DoughnutChart : public QWidget {
  Q_OBJECT

 public:
  DoughnutChart(std::vector<ChartSlice> slices, SliceTap onTap, SliceText describe, QWidget* parent = nullptr);
  QPieSeries* pie() const { return pie_; }
  // The selected slice's thicker ring, drawn alone; none without a selected slice.
  QPieSeries* selectedRing() const { return ring_; }
  std::vector<ShareRow*> legendRows() const { return rows_; }
  // The square's side for an available width.
  static int side(int width);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QChartView* view_;
  QPieSeries* pie_;
  QPieSeries* ring_ = nullptr;
  std::vector<ShareRow*> rows_;
};

class ColumnDistributionChart : public AxisChart {
  Q_OBJECT

 public:
  ColumnDistributionChart(std::vector<ChartSlice> slices, SliceTap onTap, SliceText describe,
                          QWidget* parent = nullptr);
  QStackedBarSeries* bars() const { return bars_; }
  // The colour of column i.
  QColor columnColor(int index) const { return colors_[static_cast<std::size_t>(index)]; }

 protected:
  void laidOut() override;

 private:
  QStackedBarSeries* bars_ = nullptr;
  std::vector<QColor> colors_;
};

class StackedShareBar : public QWidget {
  Q_OBJECT

 public:
  StackedShareBar(std::vector<ChartSlice> slices, std::vector<QColor> colors, SliceTap onTap, SliceText describe,
                  QWidget* parent = nullptr);
  // Every slice's legend entry, zero values included.
  std::vector<ShareRow*> legendRows() const { return rows_; }
  // The segments drawn: slice index and box, in the bar's coordinates.
  struct Segment {
    std::size_t slice;
    QRectF box;
  };
  std::vector<Segment> segments() const;

 private:
  class Bar;
  std::vector<ChartSlice> slices_;
  std::vector<QColor> colors_;
  Bar* bar_;
  std::vector<ShareRow*> rows_;
};

// Every member has an initializer of its own: a designated initializer may leave any out.
struct RankedBarItem {
  QString label{};
  std::int64_t value = 0;
  std::optional<QString> valueText{};  // shown instead of the number
  bool selectable = false;
  bool muted = false;
  std::optional<QColor> color{};
};

class RankedBars : public QWidget {
  Q_OBJECT

 public:
  RankedBars(std::vector<RankedBarItem> items, SliceTap onTap, std::function<bool(int)> isSelected,
             std::function<QString(int)> tooltip, int valueWidth, int labelWidth, QWidget* parent = nullptr);
  std::vector<ShareRow*> rows() const { return rows_; }
  // The bar's width in a row whose bar area is `area` px wide.
  static double barWidth(std::int64_t value, std::int64_t largest, double area);
  // The label column's width in a row `rowWidth` px wide: the label width asked for, wider
  // when a label needs it and the row has room, up to nearly half of the row, so that labels
  // are not cut beside a wide empty bar area.
  double labelColumn(double rowWidth) const;

 private:
  std::vector<ShareRow*> rows_;
  QStringList labels_;
  int labelWidth_;
};

}  // namespace client::procedure_log
