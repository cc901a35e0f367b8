// The screen page's drawing pieces shared by its two files (the guided card in screen.cpp; the live
// card, step 3 and the tools card in screen_live.cpp) and the page's vkms job. UI thread, except the
// job body, which runs on its own thread.
#pragma once

#include "gui/jobs.hpp"
#include "gui/theme/palette.hpp"

#include <memory>
#include <string>

namespace trv {

struct GuiApp;
struct MonitorStatus;
struct SharedState;

void draw_screen_live_card(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette);
void draw_screen_start_step(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette);
void draw_screen_tools_card(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette);

// Loads vkms, writes its boot files and sends one Status with the outcome.
void prepare_vkms_job(std::shared_ptr<SharedState> state, std::string password, JobSender sender);

}  // namespace trv
