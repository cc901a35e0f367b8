// The services the window's jobs and pages start (the addon store, the extra screen, VIIPER), behind
// the small signatures the window code calls.
// Any thread may call them.
#pragma once

#include "addons/lib/addon_manifest.hpp"
#include "addons/lib/store_catalog.hpp"
#include "install/detect.hpp"
#include "monitor/status_record.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trv {

// The window's one way to the addon store: the catalog of a store link, and installing one entry.
Result<std::vector<CatalogEntry>> fetch_store_catalog(const std::string& link);
Result<AddonManifest> install_store_entry(const CatalogEntry& entry);

struct MonitorCfg;
struct SharedState;

// The extra screen's start with the settings the screen page and the wizard edited (the sudo password only
// reaches vkms); the settings the start applied are saved as the configured ones.
Result<MonitorStatus> start_screen(SharedState& state, const MonitorCfg& settings, const std::string& sudo_password);
// Starts the VIIPER server with a copy of the configuration.
Result<void> start_viiper_server(SharedState& state);

}  // namespace trv
