// The sidebar: the product caption and the daemon's name, one entry per row of the page registry with its
// icon and status dot, and the about card at its foot. It keeps no state; UI thread only.
#pragma once

#include "gui/theme/palette.hpp"

#include <string>
#include <string_view>

namespace trv {

struct GuiApp;

// The project's web page (the built-in release source's repository page), opened from the about card.
std::string project_page_url();

void nav_panel(GuiApp& app, const ThemePalette& palette);

}  // namespace trv
