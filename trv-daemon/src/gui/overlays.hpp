// What lies over the panels: the deck's picture over the whole window and the toast. UI thread only.
#pragma once

#include "gui/theme/palette.hpp"

namespace trv {

struct GuiApp;
struct Toast;

void draw_deck_fullscreen(GuiApp& app, const ThemePalette& palette);
void draw_toast(const Toast& toast, const ThemePalette& palette);

}  // namespace trv
