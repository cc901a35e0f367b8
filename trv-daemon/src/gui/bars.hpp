// The top bar (product name, VIIPER state, theme and language switches, the address copy button) and
// the bottom status strip (platform, uptime, version, clients, pads). No state; UI thread only.
#pragma once

#include "gui/theme/palette.hpp"
#include "trv/i18n.hpp"

#include <cstdint>
#include <string>

namespace trv {

struct GuiApp;

// "1д 1ч", "1ч 0м" or "59м": the unit letters are Russian in every language, seconds never shown.
std::string uptime_text(uint64_t uptime_secs);
// The language button's caption and the language its click switches to.
const char* language_caption(Language lang);
Language next_language(Language lang);

void draw_top_bar(GuiApp& app, const ThemePalette& palette);
void draw_status_bar(GuiApp& app, const ThemePalette& palette);

}  // namespace trv
