// The window's pages below their headers. Each page lives in its feature's folder (<feature>/page/),
// apart from the wizard, which is the shell's and lives here. The contract of a page:
//   - `show_page` (gui/page_body.cpp) draws the page's header, then calls its draw function once per
//     frame, on the UI thread, inside the central panel's scroll area;
//   - the draw function gets the run's GuiApp (it may change any of its page's fields, switch `page`,
//     call the window actions of gui/actions.hpp) and a PageView: the frame's palette and one copy of
//     the status snapshot taken before the header, so the whole page sees one consistent status;
//   - pages that need the configuration or another part take their own copy at the top of the function
//     (config_snapshot, deck_view_snapshot, ...) and hold no lock while drawing;
//   - slow work goes to a job (gui/jobs.hpp: start_job, then one JobApply built by the page that owns
//     the fields it changes), never onto the UI thread;
//   - texts are (Russian, English) pairs through tr(app.lang, ...); outside texts are drawn as plain
//     text (the widget kit and ImGui::TextUnformatted), never as a format string;
//   - group content with card_frame and build rows with gui/theme/widgets.hpp.
#pragma once

#include "gui/theme/palette.hpp"
#include "trv/i18n.hpp"

#include <string_view>

namespace trv {

struct DaemonStatus;
struct GuiApp;

struct PageView {
    const ThemePalette& palette;
    const DaemonStatus& status;
};

void draw_overview_page(GuiApp& app, const PageView& view);
void draw_gamepads_page(GuiApp& app, const PageView& view);
void draw_screen_page(GuiApp& app, const PageView& view);
void draw_steam_deck_page(GuiApp& app, const PageView& view);
void draw_audio_page(GuiApp& app, const PageView& view);
void draw_notifications_page(GuiApp& app, const PageView& view);
void draw_home_assistant_page(GuiApp& app, const PageView& view);
void draw_control_page(GuiApp& app, const PageView& view);
void draw_bluetooth_page(GuiApp& app, const PageView& view);
void draw_addons_page(GuiApp& app, const PageView& view);
void draw_security_page(GuiApp& app, const PageView& view);
void draw_install_page(GuiApp& app, const PageView& view);
void draw_settings_page(GuiApp& app, const PageView& view);
void draw_log_page(GuiApp& app, const PageView& view);

// The first-run wizard, drawn in place of the sidebar, the pages and the bottom bar while setup is not done.
void setup_wizard_page(GuiApp& app, const ThemePalette& palette);
// One copyable value: the text in the code style, then its copy button (the wizard's addresses, a new token).
void draw_value_row(std::string_view value, const ThemePalette& palette, Language lang);

}  // namespace trv
