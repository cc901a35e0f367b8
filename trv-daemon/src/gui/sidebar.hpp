// The sidebar: the navigation between the fourteen pages. UI thread only.
#pragma once

#include "gui/theme/palette.hpp"

namespace trv {

struct GuiApp;

void nav_panel(GuiApp& app, const ThemePalette& palette);

}  // namespace trv
