// The numbers behind the dashboard's charts: the value axis's step, which positions of the
// time axis carry a label, the pixel widths of bars, and the colour of a share.
#pragma once

#include <QtGui/qcolor.h>
#include <QtCore/qstring.h>

#include <vector>

#include "design_system/palette.h"

namespace client::procedure_log {

// The distance between two value-axis lines so that four intervals cover `maximum`:
// 1, 2, 2.5 or 5 times a power of ten; with `integer`, a whole number of at least 1.
double niceStep(double maximum, bool integer = false);

// With n points, one label every k positions.
int labelEvery(int points);
// Whether axis position v carries a label among n points.
bool labelledAt(double v, int points);

// Over-fee bars: 360 px shared by the points, narrower beside a comparison bar, 3 to 18 px.
double overFeeBarWidth(int points, bool comparison);
// Revenue bars: 3 to 22 px.
double revenueBarWidth(int points);

// One share as drawn.
// Every member has an initializer of its own: a designated initializer may leave any out.
struct ChartSlice {
  QString label{};
  std::int64_t value = 0;
  bool selectable = false;  // the share carries a cross filter
  bool selected = false;    // that filter is active
  bool muted = false;       // an unspecified or grouped value
};

// A muted slice takes the strong border colour, any other the chart colour of its position
// (round the eight); while some slice is selected, the others fade to 35 %.
QColor colorOf(const std::vector<ChartSlice>& slices, std::size_t index, const AppPalette& palette);
// Whether one of the slices is selected.
bool anySelected(const std::vector<ChartSlice>& slices);
// `color` at 35 % when another slice is the selected one.
QColor dimmedUnlessSelected(QColor color, const std::vector<ChartSlice>& slices, std::size_t index);

}  // namespace client::procedure_log
