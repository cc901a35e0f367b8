// The central area's pages: the Page enumeration (fixed order, the value is the row of the page registry,
// gui/page_registry.hpp), show_page, which draws the current page once per frame, the header every page
// starts with, and the bordered card the pages group their content in. UI thread only; nothing here keeps state between frames.
#pragma once

#include "gui/theme/palette.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace trv {

struct GuiApp;

enum class Page : uint8_t {
    Overview,
    Gamepads,
    Screen,
    SteamDeck,
    Audio,
    Notifications,
    HomeAssistant,
    Control,
    Bluetooth,
    Addons,
    Security,
    Install,
    Settings,
    Log,
};
constexpr int k_page_count = 14;

void show_page(GuiApp& app, const ThemePalette& palette);
void draw_page_header(const ThemePalette& palette, std::string_view title, std::string_view subtitle);
// A 1 px `border` frame with 14 × 12 inner margins around `content`, as wide as the region.
void card_frame(const ThemePalette& palette, const std::function<void()>& content);
// A box of `width` on the inset background with a `border` frame and 10 px inner margins.
void inset_box(float width, const ThemePalette& palette, const std::function<void()>& content);
// Inside a card's content: the window-local X where the card's inner area ends (ImGui's own content
// region spans the whole page, so right-aligned items use this); outside cards, the region's end.
float card_inner_right();
// SameLine at a window-local X (ImGui::SameLine's offset counts from the enclosing group's left edge);
// never left of where the line has reached.
void same_line_at(float local_x);
// A 1 px line across the card's inner width (ImGui::Separator would cross the card's border).
void card_separator(const ThemePalette& palette);
// The same line in the place ImGui::Separator takes (no height of its own, one item spacing below).
void card_rule(const ThemePalette& palette);

}  // namespace trv
