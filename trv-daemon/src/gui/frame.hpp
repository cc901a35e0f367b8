// The per-frame update: close request, status refresh and toast expiry, the automatic release check,
// job results, theme, previews, the repaint schedule, then the panels (or the first-run wizard), the
// deck fullscreen view and the toast. UI thread only; everything it keeps lives in GuiApp.
#pragma once

#include "gui/app.hpp"

#include <chrono>

namespace trv {

constexpr auto k_status_refresh = std::chrono::milliseconds(900);
constexpr auto k_toast_lifetime = std::chrono::seconds(6);
constexpr auto k_auto_update_interval = std::chrono::seconds(21'600);

struct FrameInput {
    bool close_requested = false;  // the user asked the window manager to close the window
    Instant now;
};

// One frame inside an ImGui frame (between NewFrame and Render); returns the longest wait before the
// next frame when no input comes.
std::chrono::milliseconds update_window(GuiApp& app, const FrameInput& input);

// The steps that need no UI context, apart for tests.
// Logs the closing once per run unless the daemon is quitting, and marks the window as not open.
void note_close_request(GuiApp& app);
// Takes a new status snapshot and expires the toast when 0.9 s have passed; true when it refreshed.
bool refresh_status_if_due(GuiApp& app, Instant now);
// Starts the automatic release check when more than 6 hours have passed since the last one.
void check_updates_if_due(GuiApp& app, Instant now);
void apply_waiting_job_results(GuiApp& app);
std::chrono::milliseconds repaint_interval(const GuiApp& app);

}  // namespace trv
