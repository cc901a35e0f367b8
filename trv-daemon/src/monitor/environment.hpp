// The extra monitor's screen environment: the desktop, its outputs, the tools on PATH, vkms, a virtual
// machine, the compositor's configuration file and the hand-made output hint. Plain functions for any
// thread; every tool they run has a short deadline, and the vkms and machine answers are kept once found.
#pragma once

#include "trv/config_enums.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv {

struct OutputInfo {
    std::string name;
    std::string description;
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // pixels
    float refresh = 60.0f;  // Hz
    int32_t x = 0;
    int32_t y = 0;
    float scale = 1.0f;
    bool primary = false;
    bool virtual_output = false;
    bool enabled = true;
};

struct CaptureTool {
    std::string name;
    bool installed = false;
    std::string path;  // as found on PATH; empty when not installed
    std::string purpose;
    std::string install_hint;
};

struct ScreenOutputs {
    std::string compositor;  // "niri", "hyprland", "sway", "kde", "gnome", "wayland", "x11" or "unknown"
    std::vector<OutputInfo> outputs;  // never empty
};

std::string detect_compositor();
ScreenOutputs list_outputs();
std::vector<CaptureTool> list_capture_tools();
bool is_virtual_output(std::string_view name);

bool niri_supports_virtual_outputs();
// The niri mode of that output closest to the wanted size, as "1280x800@60.000"; none on any failure.
std::optional<std::string> niri_output_mode(const std::string& output, uint32_t width, uint32_t height);
// Where a new output of that size goes beside the others, as (x, y).
std::pair<int32_t, int32_t> place_output(const std::vector<OutputInfo>& outputs, std::string_view name,
    uint32_t width, uint32_t height, MonitorPosition position);

// The compositor's configuration file, or the empty text when the desktop has none.
std::string monitor_config_path(std::string_view compositor);
std::string output_config_hint(std::string_view compositor, std::string_view output, uint32_t width,
    uint32_t height, uint32_t fps, MonitorPosition position, const std::vector<OutputInfo>& outputs);

// The vkms module is loaded now ("/sys/module/vkms" exists).
bool vkms_loaded();
// The kernel has a vkms module to load; computed once.
bool vkms_available();
// A short description of the virtual machine ("kvm", "vm · example box"), empty on real hardware;
// computed once.
std::string detect_virtual_machine();

}  // namespace trv
