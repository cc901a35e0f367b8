/*
 * Carries out what the user asks for in the window. Quick changes edit the window record and the
 * configuration at once; slow work goes to a named job that captures copies, because a job must
 * not touch GuiApp. The job answers by sending a step through job_tx, and that step receives the
 * GuiApp to change. Configuration edits made here for look, language and autostart share
 * save_config_change, which turns a failed write into a toast.
 */
#include "gui/actions.hpp"

#include "pads/viiper_server_process.hpp"

#include "addons/page/addons_page.hpp"
#include "autostart/autostart.hpp"
#include "gui/app.hpp"
#include "ha/stores.hpp"
#include "pads/viiper.hpp"
#include "pads/viiper_password.hpp"
#include "state.hpp"
#include "update/page/updates_card.hpp"

#include <thread>

namespace trv {

namespace {

// Gives the form the configuration stores, which parse_language reads back. The switch has no
// default, so a compiler can warn when a language is added; a value outside the enum ends up as
// "ru".
const char* language_name(Language lang)
{
    switch (lang) {
    case Language::English:
        return "en";
    case Language::Ukrainian:
        return "uk";
    case Language::Russian:
        break;
    }
    return "ru";
}

// How long a VIIPER job waits for the status probe to see what it changed before it reports.
constexpr auto k_fresh_status_wait = std::chrono::seconds(2);

// Waits until the kept VIIPER probe has seen what the job just changed (bounded: a hung server keeps the
// probe), so that the frame showing the job's toast shows the new status too.
void await_viiper_status(ViiperManager& manager)
{
    (void)manager.facts.wait_for_probes(manager.facts.refresh(), k_fresh_status_wait);
}

// The job's toast, with the status taken again in the same frame.
JobApply viiper_step(Result<std::string> outcome)
{
    // The lambda is mutable because it calls its captured toast step, which a const closure would
    // expose only as const.
    return [toast = toast_step(std::move(outcome))](GuiApp& app) mutable {
        toast(app);
        // Moving the timer two seconds into the past makes the status look due, so it is not left
        // until the next regular refresh.
        app.status_refreshed_at = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    };
}

}  // namespace

void stop_viiper_from_gui(GuiApp& app)
{
    // The job holds its own handle to the shared state and the language of the moment of the
    // click, so it reads nothing from the window record while running.
    start_job("trv-gui-viiper-stop", [state = app.state, lang = app.lang, sender = app.job_tx] {
        stop_viiper(*state->viiper);
        // The wait must sit between the stop and the send. Sent earlier, the toast could say
        // "stopped" beside a status that still says running.
        await_viiper_status(*state->viiper);
        sender.send(viiper_step(std::string(tr(lang, "viiper остановлен", "viiper stopped"))));
    });
}

JobApply screen_started_step(Result<MonitorStatus> outcome)
{
    return [outcome = std::move(outcome)](GuiApp& app) {
        // On an error the page keeps its current step, so the user can correct the settings there
        // and try again.
        if (!outcome.ok()) {
            set_toast(app, outcome.error(), false);
            return;
        }
        // A start can succeed and still report a screen that is not running, so success alone does
        // not choose the text.
        if (outcome->running)
            set_toast(app, fill_braces("{} · {}", { tr(app.lang, "экран запущен", "screen started"), outcome->backend_label }), true);
        else
            set_toast(app, tr(app.lang, "экран остановлен", "screen stopped"), true);
        app.pages.screen.step = ScreenStep::Start;
    };
}

void start_screen_async(GuiApp& app)
{
    // This toast stands until the job's step replaces it with the outcome.
    set_toast(app, tr(app.lang, "запускаю экран…", "starting the screen…"), true);
    const ScreenPageState& screen = app.pages.screen;
    // Settings and password are copied here on the UI thread, since the page's fields may be
    // edited while the job runs.
    start_job("trv-gui-screen", [state = app.state, settings = screen.settings, password = screen.sudo_password.text, sender = app.job_tx] {
        sender.send(screen_started_step(start_screen(*state, settings, password)));
    });
}

void start_viiper_async(GuiApp& app, bool restart)
{
    set_toast(app,
        restart ? tr(app.lang, "перезапускаю viiper…", "restarting viiper…") : tr(app.lang, "запускаю viiper…", "starting viiper…"),
        true);
    start_job("trv-gui-viiper", [state = app.state, lang = app.lang, restart, sender = app.job_tx] {
        auto started = restart ? restart_viiper(*state) : start_viiper_server(*state);
        // The wait happens after a failed start too, because a failed restart may already have
        // changed the server's state.
        await_viiper_status(*state->viiper);
        sender.send(viiper_step(started.ok() ? Result<std::string>(tr(lang, "viiper запущен", "viiper started"))
                                             : Result<std::string>(started.take_error())));
    });
}

RepoSource release_source_for(const std::string& update_source)
{
    // A parse error is not shown to the user; the check simply goes to the default source.
    auto parsed = parse_repo_url(update_source);
    return parsed.ok() ? parsed.value() : default_release_source();
}

void check_updates_async(GuiApp& app)
{
    if (app.pages.updates.check_running)
        return;
    // The flag is set before the job starts, so a second click in the meantime returns early.
    app.pages.updates.check_running = true;
    app.pages.updates.error.clear();
    RepoSource source = release_source_for(app.pages.updates.source);
    // When the job cannot start, no answer will arrive, so the flag is cleared here; left set, it
    // would block every later check.
    if (!start_job("trv-gui-release", [source, sender = app.job_tx] { check_releases_job(source, sender); }))
        app.pages.updates.check_running = false;
}

void refresh_stores_async(GuiApp& app)
{
    if (app.pages.addons.store_refreshing)
        return;
    std::vector<std::string> links = config_snapshot(*app.state->config).addons.repos;
    // Returning before the flag and the timer are touched leaves the page as it was when no store
    // is configured.
    if (links.empty())
        return;
    app.pages.addons.store_refreshing = true;
    // The time marks the attempt, not its result: it stays even when the job fails to start.
    app.pages.addons.stores_refreshed_at = std::chrono::steady_clock::now();
    if (!start_job("trv-gui-stores", [links = std::move(links), sender = app.job_tx] {
            fetch_store_catalog_job(links, sender);
        }))
        app.pages.addons.store_refreshing = false;
}

void save_ha_categories(GuiApp& app)
{
    // The returned list replaces the page's own, so the page continues with what the store
    // function gave back.
    app.pages.ha.categories = store_ha_categories(*app.state->ha, *app.state->config, app.pages.ha.categories);
}

bool save_config_change(GuiApp& app, const std::function<void(DaemonConfig&)>& change, FailedSave failed)
{
    // The caller chooses what a failed write means: RollBack restores the old record, KeepChange
    // leaves the new value in memory. Success shows no toast, so a caller that wants one sets it.
    auto saved = change_config_and_save(*app.state->config, change, failed);
    if (!saved.ok())
        set_toast(app, fill_braces("не удалось сохранить: {}", { saved.error() }), false);
    return saved.ok();
}

void set_dark_theme(GuiApp& app, bool dark)
{
    // stored_dark is left alone on purpose: follow_stored_look then sees the changed configuration
    // and takes over the same value.
    app.dark = dark;
    // The window already shows the new look: memory keeps it even when the file cannot be written.
    save_config_change(app, [dark](DaemonConfig& config) { config.dark = dark; }, FailedSave::KeepChange);
}

void set_language(GuiApp& app, Language lang)
{
    // The window switches before the save, so the new language applies even if writing fails.
    // Choosing Ukrainian stores "uk".
    app.lang = lang;
    save_config_change(app, [lang](DaemonConfig& config) { config.lang = language_name(lang); }, FailedSave::KeepChange);
}

void set_autostart(GuiApp& app, bool enabled)
{
    bool saved = save_config_change(app, [enabled](DaemonConfig& config) { config.autostart = enabled; }, FailedSave::KeepChange);
    // Applied even when the file write failed: the running configuration already holds the new value.
    AutostartOutcome outcome = apply_autostart(enabled, *app.state->log);
    if (!saved)
        return;  // the save's error toast stays
    // A skipped outcome is shown as a failure although the setting was saved, because no autostart
    // entry was written.
    switch (outcome) {
    case AutostartOutcome::Enabled:
        set_toast(app, tr(app.lang, "автозапуск включён", "autostart is on"), true);
        break;
    case AutostartOutcome::Disabled:
        set_toast(app, tr(app.lang, "автозапуск выключен", "autostart is off"), true);
        break;
    case AutostartOutcome::Skipped:
        set_toast(app,
            tr(app.lang, "отладочная сборка: автозапуск не записан; запустите установленный демон или AppImage",
                "debug build: nothing written; run the installed daemon or the AppImage"),
            false);
        break;
    }
}

}  // namespace trv
