// The window's fixed layout, in the order the panels are added: the top bar (54 high, full width), then
// either the first-run wizard in the rest, or the sidebar (214 wide, from the top bar down), the bottom
// bar (30 high, right of the sidebar) and the central page area with its scroll area. UI thread only.
#pragma once

#include "gui/theme/palette.hpp"

namespace trv {

struct GuiApp;

constexpr float k_top_bar_height = 54;
constexpr float k_sidebar_width = 214;
constexpr float k_bottom_bar_height = 30;

void draw_panels(GuiApp& app, const ThemePalette& palette);

}  // namespace trv
