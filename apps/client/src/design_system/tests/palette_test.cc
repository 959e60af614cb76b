/*
 * Checks the light and dark palettes and the standard density against literal values. Looking a
 * token up by name has to agree with the palette's fields and with the derived colours, which are
 * mixed from the base ones. The palettes and the density are reached through static accessors, so
 * the tests need no setup and no order among themselves.
 */
#include "design_system/palette.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "design_system/density.h"

namespace client {
namespace {

TEST(AppPalette, TokensNameTheFieldsInOrder) {
  for (const AppPalette* p : {&AppPalette::light(), &AppPalette::dark()}) {
    const auto tokens = p->tokens();
    std::set<std::string> names;
    // The set drops duplicates, so two tokens sharing a name would lower the count instead of
    // passing unnoticed.
    for (const auto& t : tokens) names.insert(std::string(t.name));
    EXPECT_EQ(names.size(), 28u);
    EXPECT_EQ(tokens.front().name, "color.canvas");
    EXPECT_EQ(tokens.back().name, "color.brand.accent");
    EXPECT_EQ(p->token("color.focus"), p->focus);
    EXPECT_EQ(p->token("color.stripe"), p->stripe());
    EXPECT_EQ(p->token("color.danger.hover"), p->dangerHover());
    EXPECT_FALSE(p->token("color.unknown").has_value());
  }
  EXPECT_EQ(AppPalette::light().canvas, 0xFFF6F6F3u);
  EXPECT_EQ(AppPalette::dark().canvas, 0xFF121A21u);
  EXPECT_EQ(AppPalette::light().scrim, 0x5216202Au);
  EXPECT_EQ(AppPalette::light().popoverShadow.count, 2);
  EXPECT_EQ(AppPalette::dark().popoverShadow.count, 1);
}

TEST(AppPalette, DerivedColours) {
  const AppPalette& light = AppPalette::light();
  // danger 12 % of the way to text, per channel: A8 35 2B → 16 20 2A.
  EXPECT_EQ(light.dangerHover(), mix(0xFFA8352B, 0xFF16202A, 0.12));
  // Red goes 168 - 0.12 × 146 = 150.48, so 150 (96); blue goes 43 - 0.12 = 42.88, which rounds
  // back to 43 (2B).
  EXPECT_EQ(light.dangerHover(), 0xFF96322Bu);
  // surfaceMuted at 0.55 over surface: EE EF EA over FB FB F9.
  EXPECT_EQ(light.stripe(), 0xFFF4F4F1u);
  const auto s = light.satisfaction();
  EXPECT_EQ(s[0], light.danger);
  EXPECT_EQ(s[2], light.textMuted);
  EXPECT_EQ(s[4], light.success);
  EXPECT_EQ(s[5], light.border);
  EXPECT_EQ(s[1], mix(light.surface, light.danger, 0.55));
  // On an error fill: white in light, canvas in dark.
  EXPECT_EQ(light.onError(), 0xFFFFFFFFu);
  EXPECT_EQ(AppPalette::dark().onError(), AppPalette::dark().canvas);
}

TEST(AppPalette, TagHues) {
  const AppPalette& light = AppPalette::light();
  EXPECT_EQ(light.tags.of(api::TagColor::teal), 0xFF0C6861u);
  EXPECT_EQ(light.tags.of(std::nullopt), light.tags.gray);
  EXPECT_EQ(AppPalette::dark().tags.of(api::TagColor::purple), 0xFFBAA5DFu);
  // 0.12 × 255 = 30.6, so the top byte is 31 only when the alpha is rounded; cutting it off would
  // give 30.
  EXPECT_EQ(withAlpha(light.tags.blue, 0.12) >> 24, 31u);
}

TEST(AppDensity, Values) {
  const AppDensity& d = AppDensity::standard();
  EXPECT_EQ(d.control, 36);
  EXPECT_EQ(d.controlSmall, 30);
  EXPECT_EQ(d.iconButton, 32);
  EXPECT_EQ(d.chip, 28);
  EXPECT_EQ(d.row, 38);
  EXPECT_FALSE(d.touch);
}

}  // namespace
}  // namespace client
