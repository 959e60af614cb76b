// The two colour palettes (light and dark) with their named tokens, the tag hues
// and the chart colours. Colours are 32-bit ARGB; no Qt type here, so that any
// file may include it cheaply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "api/records.h"

namespace client {

using Argb = std::uint32_t;

enum class Brightness : std::uint8_t { light, dark };

struct Shadow {
  Argb color;
  double dx;
  double dy;
  double blur;
};

struct ShadowList {
  std::array<Shadow, 2> items;
  int count;
};

// One hue per tag colour, in the order of the TagColor codes.
struct TagHues {
  Argb blue, teal, green, amber, orange, red, pink, purple, gray;
  // An absent colour shows as gray.
  Argb of(std::optional<api::TagColor> color) const;
};

struct AppPalette {
  Brightness brightness;
  Argb canvas;
  Argb surface;
  Argb surfaceMuted;
  Argb border;
  Argb borderStrong;
  Argb rule;
  Argb text;
  Argb textSecondary;
  Argb textMuted;
  Argb primary;
  Argb primaryHover;
  Argb primarySoft;
  Argb onPrimary;
  Argb action;
  Argb actionHover;
  Argb onAction;
  Argb success;
  Argb successSoft;
  Argb warning;
  Argb warningSoft;
  Argb danger;
  Argb dangerSoft;
  Argb hover;
  Argb selection;
  Argb focus;
  Argb brandAccent;
  Argb scrim;
  Argb shadow;
  ShadowList popoverShadow;
  ShadowList dialogShadow;
  std::array<Argb, 8> chartSeries;
  TagHues tags;

  static const AppPalette& light();
  static const AppPalette& dark();

  // Derived colours, computed on each read.
  Argb dangerHover() const;
  // Alternate rows: surfaceMuted at alpha 0.55 over surface.
  Argb stripe() const;
  // The patient-satisfaction chart, in order.
  std::array<Argb, 6> satisfaction() const;
  // Content on an error fill: white in the light theme, canvas in the dark one.
  Argb onError() const;

  struct Token {
    std::string_view name;
    Argb color;
  };
  // The 28 colour tokens by name ("color.canvas" …), in their fixed order.
  std::array<Token, 28> tokens() const;
  // The colour of a token name; none for an unknown name.
  std::optional<Argb> token(std::string_view name) const;
};

// Per-channel linear interpolation from a to b (t = 0 gives a).
Argb mix(Argb a, Argb b, double t);
// The colour with its alpha replaced by `alpha` (0 to 1).
Argb withAlpha(Argb color, double alpha);
// `top` composited over an opaque `bottom`.
Argb over(Argb top, Argb bottom);

}  // namespace client
