/*
 * Joins the window's simple calls to the services behind them. Each function either returns the
 * service's result or passes its error on unchanged.
 */
#include "gui/adapters.hpp"

#include "addons/store_install.hpp"
#include "monitor/session.hpp"
#include "pads/viiper_server_process.hpp"
#include "state.hpp"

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

Result<MonitorStatus> start_screen(SharedState& state, const MonitorCfg& settings, const std::string& sudo_password)
{
    auto status = TRY(monitor_start(state, MonitorStart { .settings = settings, .sudo_password = sudo_password }));
    // This runs only after a successful start, as TRY returns early on an error; settings that
    // failed are therefore never remembered.
    remember_monitor_start(state, settings, status);
    return status;
}

Result<void> start_viiper_server(SharedState& state)
{
    return start_viiper(*state.viiper, config_snapshot(*state.config));
}

}  // namespace trv
