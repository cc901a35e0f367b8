// The window actions shared by the pages, the bars, the wizard and the frame update. They run on the UI
// thread; five start a job that answers through the job channel, five act at once. The configuration
// lock and the Home Assistant lock are taken one at a time, never together.
#pragma once

#include "gui/jobs.hpp"
#include "monitor/status_record.hpp"
#include "trv/config.hpp"
#include "trv/i18n.hpp"
#include "update/lib/update.hpp"

#include <functional>

namespace trv {

struct GuiApp;

// Stops VIIPER in a job; its step shows the toast and takes the status again.
void stop_viiper_from_gui(GuiApp& app);
void start_screen_async(GuiApp& app);
// The screen job's step: the outcome's toast, then the screen page's last step.
JobApply screen_started_step(Result<MonitorStatus> outcome);
void start_viiper_async(GuiApp& app, bool restart);
// Checks the update source (or the built-in source when it is not an address); one check at a time.
void check_updates_async(GuiApp& app);
// Fetches every configured store's catalog; nothing when no store is configured or a refresh runs.
void refresh_stores_async(GuiApp& app);
void save_ha_categories(GuiApp& app);
void set_dark_theme(GuiApp& app, bool dark);
// Changes the shared configuration through its one write path; a failed write shows "не удалось сохранить: …"
// and puts the old record back (so window, API and file agree) unless `failed` keeps the change. True when
// saved.
bool save_config_change(GuiApp& app, const std::function<void(DaemonConfig&)>& change,
    FailedSave failed = FailedSave::RollBack);
void set_language(GuiApp& app, Language lang);
// The settings switch "start with the system": saves `autostart`, applies it whatever the save gave, then
// shows the outcome's toast (the save's error toast instead when the write failed).
void set_autostart(GuiApp& app, bool enabled);

// The source a release check uses for the update field's text.
RepoSource release_source_for(const std::string& update_source);

}  // namespace trv
