// The charts along the period, point i of the series at position i: entries per bucket
// (lines, the comparison dashed), over-fees per bucket (bars beside the comparison's) and
// fees per bucket (the CCAM tariff under the over-fees). Each value axis runs from 0 to
// 4 steps; the tooltips name the bucket.
#pragma once

#include <QtCharts/qbarseries.h>
#include <QtCharts/qlineseries.h>
#include <QtCharts/qstackedbarseries.h>

#include <vector>

#include "api/records.h"
#include "modules/procedure_log/presentation/analytics/charts/axis_chart.h"

namespace client::procedure_log {

class VolumeChart : public AxisChart {
  Q_OBJECT

 public:
  VolumeChart(const std::vector<api::SeriesPoint>& series, api::Granularity granularity, bool comparison,
              QWidget* parent = nullptr);
  // The period's line, and the comparison's when there is one.
  QLineSeries* period() const { return period_; }
  QLineSeries* compared() const { return compared_; }
  double step() const { return step_; }

  // A line of points: solid, 3 px, its area at 8 % and dots up to 16 points; or dashed,
  // 2 px, 6 px dashes with 4 px gaps.
  static QLineSeries* line(const std::vector<double>& points, const QColor& color, bool dashed = false);

 private:
  QLineSeries* period_ = nullptr;
  QLineSeries* compared_ = nullptr;
  double step_ = 1;
};

class OverFeeChart : public AxisChart {
  Q_OBJECT

 public:
  OverFeeChart(const std::vector<api::SeriesPoint>& series, api::Granularity granularity, bool comparison,
               QWidget* parent = nullptr);
  QBarSeries* bars() const { return bars_; }
  double step() const { return step_; }
  // The pixel width of one bar.
  double barWidth() const { return width_; }

 protected:
  void laidOut() override;

 private:
  QBarSeries* bars_ = nullptr;
  double step_ = 1;
  double width_ = 0;
  bool comparison_;
};

class RevenueChart : public AxisChart {
  Q_OBJECT

 public:
  RevenueChart(const std::vector<api::SeriesPoint>& series, api::Granularity granularity, const QString& baseLabel,
               const QString& topLabel, const QColor& baseColor, QWidget* parent = nullptr);
  QStackedBarSeries* bars() const { return bars_; }
  double step() const { return step_; }
  double barWidth() const { return width_; }

 protected:
  void laidOut() override;

 private:
  QStackedBarSeries* bars_ = nullptr;
  double step_ = 1;
  double width_ = 0;
};

}  // namespace client::procedure_log
