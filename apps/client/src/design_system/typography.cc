/*
 * Turns a text token into a ready font, colour and line height by way of one constant table. The
 * token's numeric value picks the row, fontOf() builds the QFont with its sizes scaled by dp(),
 * and style() adds the palette colour that the row's ink names. Nothing is cached: a result keeps
 * the zoom and palette of the moment of the call, so callers must ask again when the theme
 * changes.
 */
#include "design_system/typography.h"

#include <cmath>

#include "design_system/display_zoom.h"

namespace client {
namespace {

enum class Face : std::uint8_t { sans, serif, mono };
enum class Ink : std::uint8_t { text, secondary, muted };

// Rows are filled by position, so the order of the fields matters. Size and spacings are logical
// pixels; line_height is a multiple of the size.
struct StyleRow {
  std::string_view name;
  Face face;
  double size;
  int weight;
  double line_height;
  double letter_spacing;
  Ink ink;
  bool italic;
  double word_spacing;
};

// Indexed by TextToken's value, so rows must keep the enum's order: TextToken::kpi is 17 and must
// find "text.kpi" there.
constexpr std::array<StyleRow, 20> kStyles = {{
    {"text.display", Face::serif, 26, 400, 1.15, -0.26, Ink::text, false, 0},
    {"text.display.compact", Face::serif, 22, 400, 1.2, -0.22, Ink::text, false, 0},
    {"text.title", Face::serif, 19, 400, 1.25, 0, Ink::text, false, 0},
    {"text.heading", Face::sans, 15, 600, 1.35, 0, Ink::text, false, 0},
    {"text.body", Face::sans, 14, 400, 1.45, 0, Ink::text, false, 0},
    {"text.body.strong", Face::sans, 14, 600, 1.45, 0, Ink::text, false, 0},
    {"text.dense", Face::sans, 13, 400, 1.4, 0, Ink::text, false, 0},
    {"text.dense.strong", Face::sans, 13, 600, 1.4, 0, Ink::text, false, 0},
    {"text.caption", Face::sans, 12, 400, 1.4, 0, Ink::secondary, false, 0},
    {"text.note", Face::serif, 13, 400, 1.45, 0, Ink::muted, true, 0},
    {"text.label", Face::sans, 12, 600, 1.3, 0.12, Ink::secondary, false, 0},
    {"text.label.dense", Face::sans, 11, 400, 1.3, 0, Ink::muted, false, 0},
    {"text.caps", Face::mono, 11, 500, 1.3, 0.66, Ink::secondary, false, 0},
    {"text.numeric", Face::sans, 14, 400, 1.45, 0, Ink::text, false, 0},
    {"text.code", Face::mono, 13, 500, 1.4, 0, Ink::text, false, 0},
    {"text.code.large", Face::mono, 22, 500, 1.2, 0, Ink::text, false, 0},
    {"text.act.label", Face::serif, 17, 400, 1.35, 0, Ink::text, false, 0},
    {"text.kpi", Face::serif, 30, 400, 1.05, -0.6, Ink::text, false, 0},
    {"text.secret", Face::mono, 16, 500, 1.7, 1.5, Ink::text, false, 6},
    {"text.axis", Face::mono, 11, 400, 1.2, 0, Ink::muted, false, 0},
}};

QString family(Face face) {
  switch (face) {
    case Face::sans: return QStringLiteral("Noto Sans");
    case Face::serif: return QStringLiteral("Noto Serif");
    case Face::mono: return QStringLiteral("Noto Sans Mono");
  }
  return QStringLiteral("Noto Sans");
}

QFont fontOf(const StyleRow& row) {
  QFont font(family(row.face));
  // The generic family to fall back to should a face be missing.
  font.setStyleHint(row.face == Face::mono    ? QFont::Monospace
                    : row.face == Face::serif ? QFont::Serif
                                               : QFont::SansSerif);
  // Qt refuses a pixel size of zero or less, hence the floor of 1.
  font.setPixelSize(std::max(1, dp(row.size)));
  // Only Regular and Bold are installed: 500 stays Regular, 600 becomes Bold.
  font.setWeight(row.weight >= 600 ? QFont::Bold : QFont::Normal);
  font.setItalic(row.italic);
  // Spacing stays fractional: -0.26 rounded to a whole pixel would vanish.
  if (row.letter_spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, dpF(row.letter_spacing));
  if (row.word_spacing != 0) font.setWordSpacing(dpF(row.word_spacing));
  return font;
}

}  // namespace

int TextStyle::lineHeightPixels() const {
  // The pixel size already includes the zoom, so it is not scaled again. A 26 pixel font at 1.15
  // gives 29.9, rounded to 30.
  return static_cast<int>(std::lround(font.pixelSize() * lineHeight));
}

std::string_view AppTypography::name(TextToken token) { return kStyles[static_cast<std::size_t>(token)].name; }

TextStyle AppTypography::style(TextToken token, const AppPalette& palette) {
  const StyleRow& row = kStyles[static_cast<std::size_t>(token)];
  Argb ink = palette.text;
  switch (row.ink) {
    case Ink::text: ink = palette.text; break;
    case Ink::secondary: ink = palette.textSecondary; break;
    case Ink::muted: ink = palette.textMuted; break;
  }
  return {fontOf(row), QColor::fromRgba(ink), row.line_height};
}

QFont AppTypography::baseFont() { return fontOf(kStyles[static_cast<std::size_t>(TextToken::body)]); }

}  // namespace client
