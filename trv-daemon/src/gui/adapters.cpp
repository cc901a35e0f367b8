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
    remember_monitor_start(state, request, status);
    return status;
}

Result<void> start_viiper_server(SharedState& state)
{
    return start_viiper(*state.viiper, config_snapshot(*state.config));
}

}  // namespace trv
