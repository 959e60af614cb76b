/*
 * Turns point counts and values into axis steps, label positions, bar widths and slice colours.
 * The functions keep no state. `labelledAt` follows `labelEvery`, and `colorOf` passes its choice
 * through `dimmedUnlessSelected`, which reads the whole list.
 */
#include "modules/procedure_log/presentation/analytics/charts/chart_scale.h"

#include <algorithm>
#include <cmath>

namespace client::procedure_log {

double niceStep(double maximum, bool integer) {
  const double raw = maximum > 0 ? maximum / 4 : 1;
  // Dividing by ln 10 gives the base-10 logarithm. For a maximum of 7, raw is 1.75, the magnitude
  // 1 and the factor 2, so four steps reach 8.
  const double magnitude = std::pow(10.0, std::floor(std::log(raw) / 2.302585092994046));
  const double f = raw / magnitude;
  const double factor = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
  double step = factor * magnitude;
  if (integer) step = std::max(1.0, std::ceil(step));
  return step;
}

// Rounds up, so at most eight labels appear: 24 points give every third.
int labelEvery(int points) { return std::max(1, (points + 7) / 8); }

bool labelledAt(double v, int points) {
  if (v != std::floor(v) || v < 0 || v >= points) return false;
  return static_cast<int>(v) % labelEvery(points) == 0;
}

double overFeeBarWidth(int points, bool comparison) {
  return std::clamp(360.0 / std::max(points, 1) / (comparison ? 2.4 : 1.6), 3.0, 18.0);
}

double revenueBarWidth(int points) { return std::clamp(360.0 / std::max(points, 1) / 1.6, 3.0, 22.0); }

bool anySelected(const std::vector<ChartSlice>& slices) {
  return std::any_of(slices.begin(), slices.end(), [](const ChartSlice& s) { return s.selected; });
}

QColor dimmedUnlessSelected(QColor color, const std::vector<ChartSlice>& slices, std::size_t index) {
  // Scales the existing alpha, so a translucent colour stays proportionally fainter.
  if (anySelected(slices) && !slices[index].selected) color.setAlphaF(color.alphaF() * 0.35);
  return color;
}

QColor colorOf(const std::vector<ChartSlice>& slices, std::size_t index, const AppPalette& palette) {
  const Argb base = slices[index].muted ? palette.borderStrong : palette.chartSeries[index % palette.chartSeries.size()];
  return dimmedUnlessSelected(QColor::fromRgba(base), slices, index);
}

}  // namespace client::procedure_log
