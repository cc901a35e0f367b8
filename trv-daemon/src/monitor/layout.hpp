// Giving the extra monitor's output its mode, scale and place with the desktop's own tools, writing the
// matching line into the compositor's file (keeping the old bytes), checking that it came up, and the
// teardown a stop runs. Runs on the caller of start and stop; the monitor lock is taken only to record.
#pragma once

#include "monitor/lib/output_probes.hpp"
#include "monitor/monitor.hpp"
#include "trv/config_enums.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trv {

using ConfigBackup = std::pair<std::filesystem::path, std::string>;

// "1280x800@30": the rate is the fps raised to at least 30.
std::string format_mode(uint32_t width, uint32_t height, uint32_t fps);
// Creates the parent folder (mode 0700) and writes the file privately and atomically.
Result<void> write_config_file(const std::filesystem::path& path, std::string_view text);
bool output_marked_virtual(const std::vector<OutputInfo>& outputs, std::string_view name);
// sway's own file: "sway/config" under an absolute XDG_CONFIG_HOME, else ~/.config, else ".".
std::filesystem::path sway_config_path();

struct LayoutRequest {
    std::string compositor;
    MonitorMode mode = MonitorMode::Extend;
    MonitorBackend backend = MonitorBackend::Auto;
    std::string output;
    std::optional<std::string> created_output;  // the virtual output this start made, if any
    uint32_t width = k_screen_defaults.width;
    uint32_t height = k_screen_defaults.height;
    uint32_t fps = k_screen_defaults.fps;
    MonitorPosition position = MonitorPosition::Auto;
    bool rfb = false;
};

// The layout step: none when it does not apply (mirror, rfb, the whole screen), else the geometry of the
// output once it came up; an error when it stayed off or its name is refused (then nothing runs).
Result<std::optional<OutputGeometry>> apply_output_layout(MonitorPart& monitor, const LayoutRequest& request);

struct OutputTeardown {
    std::string compositor;
    std::optional<std::string> output_to_disable;
    std::optional<std::string> created_output;
    std::optional<ConfigBackup> config_backup;
};

// Switches the output off, removes the virtual output and writes the old file back; results ignored.
void teardown_outputs(const OutputTeardown& teardown, EventLog& log);

}  // namespace trv
