/*
 * Scales sizes by the factor the Theme singleton holds at the call, so values kept across a zoom
 * change go stale.
 */
#include "design_system/display_zoom.h"

#include <cmath>

#include "design_system/theme.h"

namespace client {

double zoomFactor(ZoomLevel level) {
  switch (level) {
    case ZoomLevel::percent80: return 0.8;
    case ZoomLevel::percent90: return 0.9;
    case ZoomLevel::percent100: return 1.0;
    case ZoomLevel::percent110: return 1.1;
  }
  return 1.0;
}

double displayZoom() { return Theme::instance().zoom(); }

// Halves round away from zero: 12.5 at 1.0 gives 13.
int dp(double logical) { return static_cast<int>(std::lround(logical * displayZoom())); }

double dpF(double logical) { return logical * displayZoom(); }

double logicalWidth(double pixels) { return pixels / displayZoom(); }

}  // namespace client
