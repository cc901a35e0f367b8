// The sidebar: the product caption and the daemon's name, the fourteen page entries with their icons and
// status dots, and the about card at its foot. It keeps no state; UI thread only.
#pragma once

#include "gui/page_body.hpp"
#include "gui/theme/palette.hpp"

#include <string>
#include <string_view>

namespace trv {

struct GuiApp;

struct NavEntry {
    Page page;
    const char* icon;  // a Material Symbols glyph, UTF-8
    const char* label_ru;
    const char* label_en;
};
const NavEntry& nav_entry(Page page);

// The project's web page (the built-in release source's repository page), opened from the about card.
std::string project_page_url();

void nav_panel(GuiApp& app, const ThemePalette& palette);

}  // namespace trv
