// Which desktop the daemon runs under and which outputs it has, asked of the desktop's own tools (each with
// a short deadline). Plain functions without shared state; any thread, never under the monitor lock.
#pragma once

#include "monitor/lib/output_placement.hpp"
#include "monitor/lib/output_probes.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trv {

struct ScreenOutputs {
    std::string compositor;  // "niri", "hyprland", "sway", "kde", "gnome", "wayland", "x11" or "unknown"
    std::vector<OutputInfo> outputs;  // never empty
};

std::string detect_compositor();
// The desktop's own probe, then the niri, Hyprland and xrandr fallbacks, else the default output.
ScreenOutputs list_outputs();

Result<std::vector<OutputInfo>> niri_outputs();
Result<std::vector<OutputInfo>> hyprland_outputs();
Result<std::vector<OutputInfo>> sway_outputs();
Result<std::vector<OutputInfo>> kde_outputs();
Result<std::vector<OutputInfo>> xrandr_outputs();

// The niri mode of that output closest to the wanted size, as "1280x800@60.000"; none on any failure.
std::optional<std::string> niri_output_mode(const std::string& output, uint32_t width, uint32_t height);
// niri reports a logical size for the output (it is on); false on any failure.
bool niri_output_active(const std::string& output);

}  // namespace trv
