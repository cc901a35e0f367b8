#include "gui/adapters.hpp"

#include "monitor/session.hpp"
#include "state.hpp"
#include "viiper/server_process.hpp"

namespace trv {

namespace {

constexpr const char* k_store_missing = "магазин аддонов недоступен в этой сборке";

}  // namespace

Result<std::vector<CatalogEntry>> fetch_store_catalog(const std::string& link)
{
    return make_error(link + ": " + k_store_missing);
}

Result<AddonManifest> install_store_entry(const CatalogEntry&)
{
    return make_error(k_store_missing);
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
