// Stand-ins for services that other branches build (the addon store, the extra screen's start, VIIPER's
// start and its key file): the window compiles and runs against these until they are merged. Each FIXME names what replaces it.
// Any thread may call them.
#pragma once

#include "addons/addons.hpp"
#include "install/detect.hpp"
#include "monitor/monitor.hpp"
#include "trv/config_enums.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// FIXME(addons): replaced by the store catalog's own CatalogEntry when the addons work is merged.
struct CatalogEntry {
    std::string id;
    std::string name;
    std::string tagline;
    std::string description;
    std::string version;
    std::string author;
    std::string scope;
    std::string homepage;
    std::string url;
    std::string sha256;
};

// FIXME(addons): the one adapter over the store: fetch_catalog and install_from_store.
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

// FIXME(monitor): the extra screen's start with these settings (and the configuration write).
Result<MonitorStatus> start_screen(SharedState& state, const ScreenSettings& settings);
// FIXME(viiper): starting the VIIPER server with a copy of the configuration.
Result<void> start_viiper_server(SharedState& state);
// FIXME(viiper): the VIIPER module's own key file writer. The trimmed password becomes the per-user key
// file (folder 0700, file 0600); an empty one removes it. Errors read "не удалось записать {}: {}".
Result<void> save_viiper_key_file(std::string_view password);

}  // namespace trv
