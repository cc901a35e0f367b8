// The services the window's jobs and pages start (the addon store, the extra screen, VIIPER), behind
// the small signatures the window code calls.
// Any thread may call them.
#pragma once

#include "trv/addon_manifest.hpp"
#include "trv/store_catalog.hpp"
#include "install/detect.hpp"
#include "monitor/status_record.hpp"
#include "trv/config_enums.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trv {

// The window's one way to the addon store: the catalog of a store link, and installing one entry.
Result<std::vector<CatalogEntry>> fetch_store_catalog(const std::string& link);
Result<AddonManifest> install_store_entry(const CatalogEntry& entry);

struct SharedState;

// The extra screen's edited settings, as the screen page and the wizard hand them to the start job.
struct ScreenSettings {
    std::string output;  // empty: automatic
    std::string sudo_password;
    uint32_t width = 1280;
    uint32_t height = 800;
    uint32_t fps = 15;
    uint8_t quality = 75;
    MonitorMode mode = MonitorMode::Extend;
    MonitorBackend backend = MonitorBackend::Auto;
    MonitorPosition position = MonitorPosition::Auto;
};

// The extra screen's start with these settings; the settings the start applied are saved as the configured ones.
Result<MonitorStatus> start_screen(SharedState& state, const ScreenSettings& settings);
// Starts the VIIPER server with a copy of the configuration.
Result<void> start_viiper_server(SharedState& state);

}  // namespace trv
