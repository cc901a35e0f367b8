// Preparing the extra monitor's output per backend: a Hyprland headless output, niri's "trv-deck", the
// vkms module's output, krfb's virtual monitor, or an output that already exists; then the layout step.
// Runs on the thread of monitor_start's caller; the monitor lock is taken only to copy or record.
#pragma once

#include "monitor/lib/output_probes.hpp"
#include "monitor/monitor.hpp"
#include "trv/config_enums.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trv {

struct SetupRequest {
    MonitorBackend backend = MonitorBackend::Mirror;  // resolved, never auto
    MonitorMode mode = MonitorMode::Extend;
    std::vector<OutputInfo> outputs;  // at the start
    std::string compositor;
    uint32_t width = k_screen_defaults.width;
    uint32_t height = k_screen_defaults.height;
    uint32_t fps = k_screen_defaults.fps;
    std::string sudo_password;  // only for load_vkms
    MonitorPosition position = MonitorPosition::Auto;
    // In and out: the output to show and where it lies.
    std::string output;
    OutputGeometry source;
    // Out: the output this start created, and whether frames come from krfb's RFB server.
    std::optional<std::string> created_output;
    bool rfb = false;
};

// The backend step, then the layout step. An output it creates is recorded in `created_output` the moment
// it exists (in the request and in the monitor record), so a failure later in the start still leaves it
// to the next stop.
Result<void> setup_extra_output(MonitorPart& monitor, SetupRequest& request);

}  // namespace trv
