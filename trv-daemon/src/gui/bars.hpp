// The top bar (name, VIIPER state, theme, language, address) and the bottom status bar. UI thread only.
#pragma once

#include "gui/theme/palette.hpp"

namespace trv {

struct GuiApp;

void draw_top_bar(GuiApp& app, const ThemePalette& palette);
void draw_status_bar(GuiApp& app, const ThemePalette& palette);

}  // namespace trv
