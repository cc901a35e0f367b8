/*
 * Checks the colour arithmetic of the two themes and the ImGui style built from them. The palettes
 * store translucent colours premultiplied, unpremultiplied turns them back into the straight alpha
 * that ImGui blends, and build_visuals fills a whole style from one palette. The expected bytes
 * are written out, so a change of rounding shows up here.
 */
#include "gui/theme/look.hpp"
#include "gui/theme/palette.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>

namespace trv {
namespace {

// Each channel is the text colour times alpha / 255, rounded to nearest. For dark muted, red is
// 236 * 150 / 255 = 138.8, stored as 139.
TEST(Palette, TranslucentColoursAreTheTextColourPremultiplied)
{
    struct Case {
        const char* name;
        Rgba stored;
        Rgba expected;
    };
    const Case cases[] = {
        { "dark muted", k_dark_palette.text_muted, { 139, 138, 135, 150 } },
        { "dark faint", k_dark_palette.text_faint, { 88, 87, 86, 95 } },
        { "dark border", k_dark_palette.border, { 33, 33, 32, 36 } },
        { "dark strong border", k_dark_palette.border_strong, { 93, 92, 90, 100 } },
        { "light muted", k_light_palette.text_muted, { 11, 11, 14, 160 } },
        { "light faint", k_light_palette.text_faint, { 8, 8, 9, 110 } },
        { "light border", k_light_palette.border, { 3, 3, 3, 40 } },
        { "light strong border", k_light_palette.border_strong, { 7, 7, 9, 100 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stored, c.expected);
    }
}

TEST(Palette, ImGuiGetsStraightAlpha)
{
    // ImGui blends straight alpha: the premultiplied bytes must come back to the text colour.
    Rgba straight = unpremultiplied(k_dark_palette.text_muted);
    // Rounding to bytes loses a little, hence the tolerance of 1: green comes back as 138 * 255 /
    // 150 = 234.6, where the text colour has 234.
    EXPECT_NEAR(straight.r, 0xec, 1);
    EXPECT_NEAR(straight.g, 0xea, 1);
    EXPECT_NEAR(straight.b, 0xe6, 1);
    EXPECT_EQ(straight.a, 150);
    EXPECT_EQ(unpremultiplied(k_transparent), k_transparent);
    EXPECT_EQ(unpremultiplied(rgb(0x3b82f6)), rgb(0x3b82f6));
    // The factor applies to alpha as well as to the colours, which keeps the result premultiplied:
    // 211 * 0.7 = 147.7 gives 148, and 255 * 0.7 = 178.5 gives 179.
    EXPECT_EQ(scaled(rgb(0x34d3b0), 0.7f), (Rgba { 36, 148, 123, 179 }));
}

TEST(Look, EachLookIsFlatAndTakesItsPaletteColours)
{
    for (const ThemePalette* palette : { &k_dark_palette, &k_light_palette }) {
        SCOPED_TRACE(palette->is_dark ? "dark" : "light");
        ImGuiStyle style = build_visuals(*palette);
        EXPECT_EQ(style.FrameRounding, 0);
        EXPECT_EQ(style.WindowRounding, 0);
        EXPECT_EQ(style.PopupRounding, 0);
        EXPECT_EQ(style.FrameBorderSize, 1);
        EXPECT_EQ(style.WindowBorderSize, 1);
        EXPECT_EQ(style.ItemSpacing.x, 8);
        EXPECT_EQ(style.ItemSpacing.y, 6);
        EXPECT_EQ(style.FramePadding.x, 12);
        EXPECT_EQ(style.FramePadding.y, 6);
        // Exact float comparison is fine here, because both sides come from the same conversion of
        // the same bytes.
        auto same = [](ImVec4 a, ImVec4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
        EXPECT_TRUE(same(style.Colors[ImGuiCol_Text], to_imgui(palette->text)));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_WindowBg], to_imgui(palette->bg)));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_ButtonHovered], to_imgui(palette->bg_inset)));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_Border], to_imgui(palette->border_strong)));
        // The navigation highlight is plain white in both looks and does not come from the
        // palette.
        EXPECT_TRUE(same(style.Colors[ImGuiCol_NavHighlight], ImVec4(1, 1, 1, 1)));
    }
    // Building a look twice gives the same result: nothing accumulates.
    ImGuiStyle once = build_visuals(k_dark_palette);
    ImGuiStyle twice = build_visuals(k_dark_palette);
    EXPECT_EQ(0, std::memcmp(once.Colors, twice.Colors, sizeof(once.Colors)));
}

}  // namespace
}  // namespace trv
