/*
 * Holds the light and dark palettes as constants and derives further colours from them. light()
 * and dark() hand out references to these constants, so a caller may keep one for the program's
 * life. channel() splits a packed ARGB word and pack() joins it again; mix and over sit on that
 * pair, and the derived colours sit on mix, over and withAlpha. tokens() is the table of names and
 * token() searches it, so a new name is added in one place.
 */
#include "design_system/palette.h"

#include <cmath>

namespace client {
namespace {

// Filled by position, so the values must follow the order of AppPalette's fields: most are plain
// Argb, and two swapped lines would still compile. In a shadow list the last number counts the
// items in use; the popover has 2 here, the dialog 1 with its second item left zero.
constexpr AppPalette kLight{
    Brightness::light,
    0xFFF6F6F3,
    0xFFFBFBF9,
    0xFFEEEFEA,
    0xFFCFD3D0,
    0xFF8E979D,
    0xFF16202A,
    0xFF16202A,
    0xFF4A5661,
    0xFF6A747C,
    0xFF0B6A8B,
    0xFF095872,
    0xFFE1ECEF,
    0xFFFFFFFF,
    0xFF16202A,
    0xFF0B6A8B,
    0xFFF6F6F3,
    0xFF1F7A52,
    0xFFE2EEE6,
    0xFFA55A12,
    0xFFF5EAD9,
    0xFFA8352B,
    0xFFF4E3E0,
    0xFFEEEFEA,
    0xFFE1ECEF,
    0xFF0B6A8B,
    0xFF2E9A68,
    0x5216202A,
    0xFF16202A,
    {{{{0x0A16202A, 0, 1, 0}, {0x2416202A, 0, 10, 28}}}, 2},
    {{{{0x3816202A, 0, 18, 48}, {}}}, 1},
    {0xFF16202A, 0xFF0B6A8B, 0xFF2E9A68, 0xFFC0762A, 0xFF7A5C9E, 0xFFA8474F, 0xFF6E8A3A, 0xFF8E979D},
    {0xFF1F5EA6, 0xFF0C6861, 0xFF1B6A47, 0xFF745900, 0xFF8C4C0F, 0xFFA6342B, 0xFFA03269, 0xFF6A4A9E,
     0xFF4A5661},
};

constexpr AppPalette kDark{
    Brightness::dark,
    0xFF121A21,
    0xFF18222B,
    0xFF1E2932,
    0xFF2C3843,
    0xFF5B6771,
    0xFFECEBE6,
    0xFFECEBE6,
    0xFFAEB6BB,
    0xFF858F96,
    0xFF52B4DA,
    0xFF72C4E4,
    0xFF173744,
    0xFF0B1A21,
    0xFFECEBE6,
    0xFF52B4DA,
    0xFF16202A,
    0xFF4CB887,
    0xFF173327,
    0xFFE4944A,
    0xFF3A2A18,
    0xFFEE7B6F,
    0xFF3C201D,
    0xFF1F2A33,
    0xFF1B3642,
    0xFF52B4DA,
    0xFF3FB27E,
    0x80000000,
    0xFF000000,
    {{{{0x73000000, 0, 10, 28}, {}}}, 1},
    {{{{0x8C000000, 0, 18, 48}, {}}}, 1},
    {0xFFECEBE6, 0xFF52B4DA, 0xFF3FB27E, 0xFFE4944A, 0xFFA68BD6, 0xFFE07A82, 0xFFA3BF6A, 0xFF858F96},
    {0xFF82B3EB, 0xFF4DC4BA, 0xFF61C195, 0xFFD9B43A, 0xFFE69D58, 0xFFF19389, 0xFFEC91BD, 0xFFBAA5DF,
     0xFFAEB6BB},
};

// Answers int, not Argb, so that mix can subtract a larger channel from a smaller one without
// unsigned wrap-round.
int channel(Argb c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The parts must already lie in 0 to 255: nothing is masked, and a larger one would spill into its
// neighbour.
Argb pack(int a, int r, int g, int b) {
  return (static_cast<Argb>(a) << 24) | (static_cast<Argb>(r) << 16) | (static_cast<Argb>(g) << 8) |
         static_cast<Argb>(b);
}

}  // namespace

Argb TagHues::of(std::optional<api::TagColor> color) const {
  if (!color) return gray;
  switch (*color) {
    case api::TagColor::blue: return blue;
    case api::TagColor::teal: return teal;
    case api::TagColor::green: return green;
    case api::TagColor::amber: return amber;
    case api::TagColor::orange: return orange;
    case api::TagColor::red: return red;
    case api::TagColor::pink: return pink;
    case api::TagColor::purple: return purple;
    case api::TagColor::gray: return gray;
  }
  // Reached only by a value that matches no case above, such as an unknown code cast to TagColor.
  return gray;
}

const AppPalette& AppPalette::light() { return kLight; }
const AppPalette& AppPalette::dark() { return kDark; }

// Alpha is interpolated like the rest. Halfway from 0x00 to 0xFF is 127.5, which rounds to 128.
// Keep t within 0 to 1, or a channel may leave its byte.
Argb mix(Argb a, Argb b, double t) {
  const auto lerp = [&](int shift) {
    const double v = channel(a, shift) + (channel(b, shift) - channel(a, shift)) * t;
    return static_cast<int>(std::lround(v));
  };
  return pack(lerp(24), lerp(16), lerp(8), lerp(0));
}

Argb withAlpha(Argb color, double alpha) {
  return (color & 0x00FFFFFFu) | (static_cast<Argb>(std::lround(alpha * 255)) << 24);
}

// The alpha of `bottom` is not read, and the result is opaque.
Argb over(Argb top, Argb bottom) {
  const double a = channel(top, 24) / 255.0;
  const auto blend = [&](int shift) {
    return static_cast<int>(std::lround(channel(top, shift) * a + channel(bottom, shift) * (1 - a)));
  };
  return pack(0xFF, blend(16), blend(8), blend(0));
}

Argb AppPalette::dangerHover() const { return mix(danger, text, 0.12); }

// In the light palette 0.55 becomes alpha 140, so red 0xEE over 0xFB gives 238 × 140/255 + 251 ×
// 115/255 = 243.9, stored as 0xF4.
Argb AppPalette::stripe() const { return over(withAlpha(surfaceMuted, 0.55), surface); }

std::array<Argb, 6> AppPalette::satisfaction() const {
  return {danger, mix(surface, danger, 0.55), textMuted, mix(surface, success, 0.60), success, border};
}

Argb AppPalette::onError() const { return brightness == Brightness::dark ? canvas : 0xFFFFFFFF; }

// One entry too few would still compile and leave an empty name at the end, so the size must
// change with the list.
std::array<AppPalette::Token, 28> AppPalette::tokens() const {
  return {{
      {"color.canvas", canvas},
      {"color.surface", surface},
      {"color.surface.muted", surfaceMuted},
      {"color.border", border},
      {"color.border.strong", borderStrong},
      {"color.rule", rule},
      {"color.text", text},
      {"color.text.secondary", textSecondary},
      {"color.text.muted", textMuted},
      {"color.primary", primary},
      {"color.primary.hover", primaryHover},
      {"color.primary.soft", primarySoft},
      {"color.primary.on", onPrimary},
      {"color.action", action},
      {"color.action.hover", actionHover},
      {"color.action.on", onAction},
      {"color.success", success},
      {"color.success.soft", successSoft},
      {"color.warning", warning},
      {"color.warning.soft", warningSoft},
      {"color.danger", danger},
      {"color.danger.soft", dangerSoft},
      {"color.danger.hover", dangerHover()},
      {"color.hover", hover},
      {"color.selection", selection},
      {"color.stripe", stripe()},
      {"color.focus", focus},
      {"color.brand.accent", brandAccent},
  }};
}

std::optional<Argb> AppPalette::token(std::string_view name) const {
  for (const Token& t : tokens()) {
    if (t.name == name) return t.color;
  }
  return std::nullopt;
}

}  // namespace client
