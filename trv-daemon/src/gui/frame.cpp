/*
 * Runs one window frame: it first brings the record up to date, then draws from it and returns how
 * long the loop may sleep. Status, stored look, job results and theme come before the panels, so a
 * change made by those steps shows in the same frame. The timed steps keep their last run time in
 * GuiApp and do nothing until their interval has passed.
 */
#include "gui/frame.hpp"

#include "gui/actions.hpp"
#include "gui/fonts.hpp"
#include "gui/overlays.hpp"
#include "gui/pages/pages.hpp"
#include "gui/panels.hpp"
#include "gui/preview.hpp"
#include "gui/theme/look.hpp"
#include "gui/window.hpp"
#include "state.hpp"
#include "status/status.hpp"

#include <imgui.h>

namespace trv {

void note_close_request(GuiApp& app)
{
    if (app.state->quit->load())
        return;
    // Repeated requests clear the flag again, while closed_logged limits only the log line.
    app.window->open.store(false);
    if (app.closed_logged)
        return;
    app.closed_logged = true;
    log_info(*app.state->log,
        tr(app.lang,
            "окно закрыто: демон работает в фоне; трей, --show или повторный запуск откроют окно, кнопка «остановить демон» и --quit его завершат",
            "window closed: the daemon keeps running; the tray, --show or a second launch opens it again, the stop button and --quit end it"));
}

bool refresh_status_if_due(GuiApp& app, Instant now)
{
    if (now < app.status_refreshed_at || now - app.status_refreshed_at < k_status_refresh)
        return false;
    app.status_refreshed_at = now;
    app.status = status_snapshot(*app.state);
    // Expiry is tested only on a refresh, so a toast can outlast its 6 s until the next one: with
    // refreshes at 5.4 s and 6.3 s it goes at 6.3 s.
    if (app.toast && now - app.toast->shown_at > k_toast_lifetime)
        app.toast.reset();
    return true;
}

void check_updates_if_due(GuiApp& app, Instant now)
{
    if (app.pages.updates.check_running || now < app.pages.updates.auto_checked_at)
        return;
    if (now - app.pages.updates.auto_checked_at <= k_auto_update_interval)
        return;
    // Stamped before the check starts, so the following frames don't start another one.
    app.pages.updates.auto_checked_at = now;
    check_updates_async(app);
}

void apply_waiting_job_results(GuiApp& app)
{
    // Each step is moved out of the queue before it runs, so no queue lock is held and a step may
    // itself send; that new step runs in this same loop.
    while (auto step = app.job_rx->try_receive())
        (*step)(app);
}

std::chrono::milliseconds repaint_interval(const GuiApp& app)
{
    using std::chrono::milliseconds;
    if (app.pages.deck.fullscreen)
        return milliseconds(16);
    // The download meter moves without input; a download of unknown size slides its bar continuously.
    if (app.pages.updates.downloading)
        return milliseconds(app.pages.updates.download_size == 0 ? 16 : 180);
    if (!app.status.monitor.running && app.page != Page::SteamDeck)
        return milliseconds(700);
    return milliseconds(120);
}

std::chrono::milliseconds update_window(GuiApp& app, const FrameInput& input)
{
    if (input.close_requested)
        note_close_request(app);
    refresh_status_if_due(app, input.now);
    follow_stored_look(app);
    check_updates_if_due(app, input.now);
    apply_waiting_job_results(app);
    if (app.dark != app.applied_dark) {
        apply_theme(app.dark);
        app.applied_dark = app.dark;
    }
    const ThemePalette& palette = palette_for(app.applied_dark);
    update_screen_preview(app);
    update_deck_preview(app);
    // Taken before drawing, so a click that leaves fullscreen during this frame still returns 16
    // ms.
    auto repaint = repaint_interval(app);
    draw_panels(app, palette);
    if (app.pages.deck.fullscreen && app.page == Page::SteamDeck)
        draw_deck_fullscreen(app, palette);
    if (app.toast)
        draw_toast(*app.toast, palette);
    return repaint;
}

}  // namespace trv
