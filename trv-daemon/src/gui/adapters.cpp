#include "gui/adapters.hpp"

#include "addons/store_install.hpp"
#include "monitor/session.hpp"
#include "state.hpp"
#include "viiper/server_process.hpp"

namespace trv {

Result<std::vector<CatalogEntry>> fetch_store_catalog(const std::string& link)
{
    return fetch_catalog(link);
}

Result<AddonManifest> install_store_entry(const CatalogEntry& entry)
{
    auto installed = TRY(install_from_store(entry));
    return std::move(installed.manifest);
}

Result<MonitorStatus> start_screen(SharedState& state, const ScreenSettings& settings)
{
    MonitorStart request {
        .mode = settings.mode,
        .backend = settings.backend,
        .position = settings.position,
        .output = settings.output,
        .width = settings.width,
        .height = settings.height,
        .fps = settings.fps,
        .quality = settings.quality,
        .sudo_password = settings.sudo_password,
    };
    auto status = TRY(monitor_start(state, request));
    // The window keeps what the daemon applied (a mirror start reports backend "mirror"), not what it asked.
    std::lock_guard lock(state.config->mutex);
    MonitorCfg& saved = state.config->value.monitor;
    saved.mode = status.mode;
    saved.backend = status.backend;
    saved.position = status.position;
    saved.output = status.output;
    saved.width = status.width;
    saved.height = status.height;
    saved.fps = status.fps;
    saved.quality = status.quality;
    (void)save_config(state.config->value);  // a failed write leaves the screen running and says nothing
    return status;
}

Result<void> start_viiper_server(SharedState& state)
{
    return start_viiper(*state.viiper, config_snapshot(*state.config));
}

}  // namespace trv
