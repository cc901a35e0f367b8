// The extra monitor's screen environment: the tools on PATH, vkms (and loading it with root rights), a
// virtual machine, the compositor's configuration file and the hand-made output hint. Plain functions for
// any thread; every tool they run has a deadline, and the vkms and machine answers are kept once found.
#pragma once

#include "monitor/outputs.hpp"
#include "monitor/status_record.hpp"
#include "trv/config_enums.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv {

std::vector<CaptureTool> list_capture_tools();

bool niri_supports_virtual_outputs();

// The compositor's configuration file, or the empty text when the desktop has none.
std::string monitor_config_path(std::string_view compositor);
std::string output_config_hint(std::string_view compositor, std::string_view output, uint32_t width,
    uint32_t height, uint32_t fps, MonitorPosition position, const std::vector<OutputInfo>& outputs);

constexpr const char* k_vkms_module_dir = "/sys/module/vkms";

// The vkms module is loaded now (its folder under /sys/module exists).
bool vkms_loaded(const std::filesystem::path& module_dir = k_vkms_module_dir);
// The kernel has a vkms module to load; computed once.
bool vkms_available();
// A short description of the virtual machine ("kvm", "vm · example box"), empty on real hardware;
// computed once.
std::string detect_virtual_machine();

// What load_vkms looks at; tests point it at a folder of their own.
struct VkmsSystem {
    std::filesystem::path module_dir = k_vkms_module_dir;
    std::function<bool()> available = vkms_available;
    std::function<std::string()> virtual_machine = detect_virtual_machine;
};

// Loads vkms: directly, through "sudo -n", through pkexec, then through "sudo -S" with the password on
// its standard input (never on a command line or in the log). Blocks while pkexec waits for the user.
Result<void> load_vkms(const std::string& password, const VkmsSystem& system = {});

}  // namespace trv
