// The extra monitor's screen environment: the desktop, its outputs, the tools on PATH, vkms, a virtual
// machine, the compositor's configuration file and the hand-made output hint. Plain functions for any
// thread; every tool they run has a short deadline, and the vkms and machine answers are kept once found.
#pragma once

#include "trv/config_enums.hpp"
#include "trv/outputs.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv {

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

bool niri_supports_virtual_outputs();
// The niri mode of that output closest to the wanted size, as "1280x800@60.000"; none on any failure.
std::optional<std::string> niri_output_mode(const std::string& output, uint32_t width, uint32_t height);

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
