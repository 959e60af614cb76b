// The display zoom: Qt cannot scale a live widget tree, so every size token, font
// size and width breakpoint of the interface goes through dp(), which multiplies a
// logical size by the zoom factor. At 0.8 a window 1000 wide behaves as one 1250
// wide would at 1.0, and everything is drawn at 80 %.
#pragma once

#include <cstdint>

namespace client {

enum class ZoomLevel : std::uint8_t { percent80, percent90, percent100, percent110 };

// 0.8, 0.9, 1.0 or 1.1.
double zoomFactor(ZoomLevel level);

// The current zoom factor of the theme.
double displayZoom();
// A logical size in device-independent pixels at the current zoom, rounded.
int dp(double logical);
// The same without rounding, for painting.
double dpF(double logical);
// A width in pixels as the layout sees it before the zoom (pixels / zoom), for
// comparing with a breakpoint such as 900.
double logicalWidth(double pixels);

}  // namespace client
