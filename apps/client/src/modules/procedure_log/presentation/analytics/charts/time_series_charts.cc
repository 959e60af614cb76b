/*
 * Turns the points of a report's series into Qt Charts series on the shared axis base. Each
 * constructor finds the largest value, derives the axis step from it, sets the axes, then builds
 * and attaches the series and connects hovering to the tooltip. Fees arrive in cents, are plotted
 * divided by 100, and are shown again from cents. The bar charts also keep a pixel width, which
 * laidOut turns into the fraction of a position that Qt expects; the constructors call it last,
 * once the bars and the width exist.
 */
#include "modules/procedure_log/presentation/analytics/charts/time_series_charts.h"

#include <QtCharts/qareaseries.h>
#include <QtCharts/qbarset.h>

#include <algorithm>
#include <cmath>

#include "client_foundation/formatting/formats.h"
#include "design_system/display_zoom.h"
#include "design_system/widget_support.h"
#include "modules/procedure_log/presentation/analytics/charts/chart_scale.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

QColor faded(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

// The texts are worked out once, here; a position that gets no label, or whose start gives no
// calendar day, keeps an empty string. The returned function does not check its index, so it must
// be asked only for positions of this series.
std::function<QString(int)> bucketLabels(const std::vector<api::SeriesPoint>& series, api::Granularity granularity) {
  std::vector<QString> labels(series.size());
  const AppFormats formats = AppFormats::of();
  const int n = static_cast<int>(series.size());
  for (int i = 0; i < n; ++i)
    if (labelledAt(i, n))
      if (const auto day = calendarDay(series[i].start)) labels[i] = formats.shortBucket(*day, granularity);
  return [labels = std::move(labels)](int i) { return labels[i]; };
}

QString bucketOf(const api::SeriesPoint& point, api::Granularity granularity) {
  const auto day = calendarDay(point.start);
  return day ? AppFormats::of().bucket(*day, granularity) : QString();
}

// The step is in currency units and the formatter is given cents: step 250 at k = 2 gives 50000.
std::function<QString(int)> moneyLabels(double step) {
  return [step](int k) { return AppFormats::of().compactMoney(std::llround(step * k * 100)); };
}

// The fraction of a position that bars of `pixels` take in a group of `bars`, 2 px apart.
double barFraction(double pixels, int bars, double positionWidth) {
  // A width of zero would divide by zero, so half a position stands in until there is a real
  // width.
  if (positionWidth <= 0) return 0.5;
  // With dp(2) equal to 2, two bars of 10 px in a position of 44 px take (20 + 2) / 44 = 0.5. The
  // cap at 1 keeps neighbouring groups from overlapping when positions get narrow.
  return std::min(1.0, (pixels * bars + dp(2) * (bars - 1)) / positionWidth);
}

QBarSet* barSet(const QString& label, const QColor& color, const AppPalette& palette) {
  auto* set = new QBarSet(label);
  set->setColor(color);
  // The surface-coloured edge keeps bars of a group apart.
  set->setBorderColor(rgba(palette.surface));
  set->setPen(QPen(rgba(palette.surface), 1));
  return set;
}

}  // namespace

QLineSeries* VolumeChart::line(const std::vector<double>& points, const QColor& color, bool dashed) {
  auto* series = new QLineSeries;
  for (std::size_t i = 0; i < points.size(); ++i) series->append(static_cast<double>(i), points[i]);
  QPen pen(color, dashed ? 2 : 3);
  // Qt's default square cap would lengthen each dash by half the pen width at both ends, turning 6
  // px dashes and 4 px gaps into 8 and 2.
  pen.setCapStyle(Qt::FlatCap);
  if (dashed) pen.setDashPattern({3, 2});  // 6 px dashes, 4 px gaps at 2 px
  series->setPen(pen);
  series->setColor(color);
  series->setPointsVisible(!dashed && points.size() <= 16);
  series->setMarkerSize(dashed ? 0 : 7);
  return series;
}

VolumeChart::VolumeChart(const std::vector<api::SeriesPoint>& series, api::Granularity granularity, bool comparison,
                         QWidget* parent)
    : AxisChart(parent) {
  std::vector<double> values;
  std::vector<double> previous;
  double largest = 0;
  for (const api::SeriesPoint& point : series) {
    values.push_back(static_cast<double>(point.procedures));
    largest = std::max(largest, values.back());
    if (comparison) {
      // A missing comparison counts as 0 rather than being skipped, so that previous[i] stays at
      // position i of the period.
      previous.push_back(static_cast<double>(point.comparison_procedures.value_or(0)));
      largest = std::max(largest, previous.back());
    }
  }
  step_ = niceStep(largest, true);
  const int n = static_cast<int>(series.size());
  const AppFormats formats = AppFormats::of();
  setAxes({.points = n,
           .top = 4 * step_,
           .valueLabel = [step = step_](int k) { return AppFormats::of().count(std::llround(step * k)); },
           .positionLabel = bucketLabels(series, granularity)});

  const QColor primary = rgba(palette_.primary);
  period_ = line(values, primary);
  auto* area = new QAreaSeries(period_);
  period_->setParent(area);  // the area does not own its line
  area->setBrush(faded(primary, 0.08));
  area->setPen(Qt::NoPen);
  attach(area);
  // The line over its area: its own series, so that the dots and hover are the line's.
  auto* drawn = line(values, primary);
  attach(drawn);
  // From here period() gives the visible line; the first one remains as the upper edge of the area
  // and is deleted with it.
  period_ = drawn;
  std::vector<QString> tips(values.size());
  for (int i = 0; i < n; ++i)
    tips[i] = bucketOf(series[i], granularity) + QLatin1Char('\n') + formats.count(series[i].procedures);
  connect(drawn, &QLineSeries::hovered, this, [this, tips](const QPointF& point, bool state) {
    // The hovered x may fall between two points, so it is rounded to the nearest: 2.4 gives 2. A
    // negative result becomes a huge unsigned number and fails the size test below.
    const auto i = static_cast<std::size_t>(std::lround(point.x()));
    showTip(state && i < tips.size() ? tips[i] : QString());
  });
  if (comparison) {
    compared_ = line(previous, rgba(palette_.textMuted), true);
    attach(compared_);
    connect(compared_, &QLineSeries::hovered, this, [this, previous](const QPointF& point, bool state) {
      const auto i = static_cast<std::size_t>(std::lround(point.x()));
      showTip(state && i < previous.size() ? AppFormats::of().count(std::llround(previous[i])) : QString());
    });
  }
}

OverFeeChart::OverFeeChart(const std::vector<api::SeriesPoint>& series, api::Granularity granularity, bool comparison,
                           QWidget* parent)
    : AxisChart(parent), comparison_(comparison) {
  std::int64_t largest = 0;
  for (const api::SeriesPoint& point : series) {
    largest = std::max(largest, point.over_fees);
    if (comparison) largest = std::max(largest, point.comparison_over_fees.value_or(0));
  }
  step_ = niceStep(static_cast<double>(largest) / 100);
  const int n = static_cast<int>(series.size());
  setAxes({.points = n,
           .top = 4 * step_,
           .valueLabel = moneyLabels(step_),
           .positionLabel = bucketLabels(series, granularity)});
  bars_ = new QBarSeries;
  auto* current = barSet(QStringLiteral("Période sélectionnée"), rgba(palette_.primary), palette_);
  QBarSet* earlier = comparison ? barSet(QStringLiteral("Période de comparaison"), rgba(palette_.borderStrong), palette_)
                                : nullptr;
  for (const api::SeriesPoint& point : series) {
    current->append(static_cast<double>(point.over_fees) / 100);
    if (earlier) earlier->append(static_cast<double>(point.comparison_over_fees.value_or(0)) / 100);
  }
  bars_->append(current);
  if (earlier) bars_->append(earlier);
  attach(bars_);
  // Kept before display zoom; laidOut applies dp and converts it.
  width_ = overFeeBarWidth(n, comparison);
  connect(bars_, &QBarSeries::hovered, this, [this, series, granularity](bool state, int index, QBarSet* set) {
    if (!state || index < 0 || index >= static_cast<int>(series.size())) return showTip({});
    // The value is read back from the hovered set, so one handler serves both periods. Rounding
    // matters: 19.99 * 100 is slightly below 1999 in floating point, and truncating would lose a
    // cent.
    showTip(bucketOf(series[index], granularity) + QLatin1Char('\n') +
            AppFormats::of().money(std::llround(set->at(index) * 100)));
  });
  laidOut();
}

// Qt takes bar widths as a fraction of a position, so a fixed pixel width has to be converted
// again for each new layout. The null test covers a layout that comes before the bars are built.
void OverFeeChart::laidOut() {
  if (bars_) bars_->setBarWidth(barFraction(dp(width_), comparison_ ? 2 : 1, positionWidth()));
}

RevenueChart::RevenueChart(const std::vector<api::SeriesPoint>& series, api::Granularity granularity,
                           const QString& baseLabel, const QString& topLabel, const QColor& baseColor, QWidget* parent)
    : AxisChart(parent) {
  std::int64_t largest = 0;
  // The two sets are stacked, so the axis must hold their sum: 30000 and 12000 cents need 420, not
  // 300.
  for (const api::SeriesPoint& point : series) largest = std::max(largest, point.ccam + point.over_fees);
  step_ = niceStep(static_cast<double>(largest) / 100);
  const int n = static_cast<int>(series.size());
  setAxes({.points = n,
           .top = 4 * step_,
           .valueLabel = moneyLabels(step_),
           .positionLabel = bucketLabels(series, granularity)});
  bars_ = new QStackedBarSeries;
  auto* base = barSet(baseLabel, baseColor, palette_);
  auto* top = barSet(topLabel, rgba(palette_.primary), palette_);
  for (const api::SeriesPoint& point : series) {
    base->append(static_cast<double>(point.ccam) / 100);
    top->append(static_cast<double>(point.over_fees) / 100);
  }
  // Sets stack in the order they are appended, so the base has to come first to lie under the top.
  bars_->append(base);
  bars_->append(top);
  attach(bars_);
  width_ = revenueBarWidth(n);
  connect(bars_, &QStackedBarSeries::hovered, this,
          [this, series, granularity, baseLabel, topLabel](bool state, int index, QBarSet*) {
            if (!state || index < 0 || index >= static_cast<int>(series.size())) return showTip({});
            const AppFormats formats = AppFormats::of();
            const auto& point = series[index];
            // Both parts are shown whichever one is hovered, and their cents come straight from
            // the point, with no rounding back.
            showTip(bucketOf(point, granularity) + QLatin1Char('\n') + baseLabel + QStringLiteral(" : ") +
                    formats.money(point.ccam) + QLatin1Char('\n') + topLabel + QStringLiteral(" : ") +
                    formats.money(point.over_fees));
          });
  laidOut();
}

void RevenueChart::laidOut() {
  // A stack counts as one bar, so no gap is added.
  if (bars_) bars_->setBarWidth(barFraction(dp(width_), 1, positionWidth()));
}

}  // namespace client::procedure_log
