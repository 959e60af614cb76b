// The 20 named text styles. The faces are Noto Sans, Noto Serif and Noto Sans Mono,
// Regular and Bold only: weight 500 renders Regular and 600 Bold. Their digits are
// already tabular, which is what "tnum" asks for. Sizes go through dp().
#pragma once

#include <QtGui/qcolor.h>
#include <QtGui/qfont.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "design_system/palette.h"

namespace client {

enum class TextToken : std::uint8_t {
  display,
  displayCompact,
  title,
  heading,
  body,
  bodyStrong,
  dense,
  denseStrong,
  caption,
  note,
  label,
  labelDense,
  caps,
  numeric,
  code,
  codeLarge,
  actLabel,
  kpi,
  secret,
  axis,
};

// A font, its colour and its line height (a multiple of the font size, the extra
// space split equally above and below the glyphs).
struct TextStyle {
  QFont font;
  QColor color;
  double lineHeight;
  // The height of one line in pixels.
  int lineHeightPixels() const;
};

struct AppTypography {
  static constexpr std::array<TextToken, 20> all = {TextToken::display,  TextToken::displayCompact,
                                                    TextToken::title,    TextToken::heading,
                                                    TextToken::body,     TextToken::bodyStrong,
                                                    TextToken::dense,    TextToken::denseStrong,
                                                    TextToken::caption,  TextToken::note,
                                                    TextToken::label,    TextToken::labelDense,
                                                    TextToken::caps,     TextToken::numeric,
                                                    TextToken::code,     TextToken::codeLarge,
                                                    TextToken::actLabel, TextToken::kpi,
                                                    TextToken::secret,   TextToken::axis};

  // "text.display" …
  static std::string_view name(TextToken token);
  // The style of a token in a palette, at the current zoom.
  static TextStyle style(TextToken token, const AppPalette& palette);
  // The interface's base font ("text.body" without colour).
  static QFont baseFont();
};

}  // namespace client
