// Making vkms load at every boot: load it now (load_vkms), then write the two boot files under /etc with
// root rights, through "sudo -S" with the typed password on standard input, through pkexec (the desktop's
// own prompt), or through "sudo -n". The script is a constant; no outside text reaches a command line.
// Blocking; any thread (the window runs it as a job).
#pragma once

#include "monitor/environment.hpp"
#include "monitor/monitor.hpp"
#include "trv/process.hpp"
#include "trv/result.hpp"

#include <string>

namespace trv {

// The script the root shell runs; printf turns each "\n" into a line feed.
inline constexpr const char* k_vkms_boot_script =
    "mkdir -p /etc/modules-load.d /etc/modprobe.d && printf 'vkms\\n' > /etc/modules-load.d/torvaline.conf && "
    "printf 'options vkms num_outputs=1\\n' > /etc/modprobe.d/torvaline.conf";

// The command that writes the boot files: sudo -S with the password on its input when one is typed, else
// pkexec when it is installed, else sudo -n.
RunOptions vkms_boot_command(const std::string& password, bool pkexec_installed);

// Loads vkms and writes the boot files; the success text, or the error text the window shows. The
// screen environment is probed again after a success, so the next status shows the loaded module.
Result<std::string> prepare_vkms(MonitorPart& monitor, const std::string& password, const VkmsSystem& system = {});

}  // namespace trv
