// Starting and stopping an extra-monitor (or mirror) session: choose the backend, the output and the
// capture method, prepare the output, start the capture thread; undo it all at stop. Starts and stops are
// serialised by the part's control lock (routes, window, remote commands); status and frame reads are not.
#pragma once

#include "monitor/capture.hpp"
#include "monitor/monitor.hpp"
#include "trv/config.hpp"
#include "trv/i18n.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace trv {

struct SharedState;

// The start request of every caller (the API body, the window, the remote command): the settings in the
// configuration's own record, and what only a start needs.
struct MonitorStart {
    MonitorCfg settings;
    std::string sudo_password;  // handed to load_vkms only; never stored or logged
};

// An object (absent keys keep their defaults, others are ignored) or an array of the values in order.
Result<MonitorStart> read_monitor_start(const nlohmann::json& value);
// The settings a start applied (a mirror fallback reports the mirror), as the configuration records them.
MonitorCfg applied_monitor_settings(const MonitorStatus& status);

// Where the RFB method connects; tests point it at a server of their own.
struct StartOptions {
    std::string rfb_host = "127.0.0.1";
    uint16_t rfb_port = 5900;
    Language language = Language::Russian;  // of the start's log line
};

Result<MonitorStatus> monitor_start(const std::shared_ptr<MonitorPart>& monitor, const MonitorStart& request,
    const StartOptions& options = {});
// The daemon's entry point: the configured language, the part of the shared state.
Result<MonitorStatus> monitor_start(SharedState& state, const MonitorStart& request);
// After a successful start, by the route or the window, its settings become the configured ones and are
// saved (remembered_screen_settings says which). A failed save leaves the screen running and the
// configuration as it was, and says so in the event log.
void remember_monitor_start(SharedState& state, const MonitorCfg& requested, const MonitorStatus& status);

// What the start picks, as pure decisions over the outputs.
MonitorBackend choose_backend(MonitorBackend requested, MonitorMode mode, const std::string& compositor);
std::string choose_output(const std::vector<OutputInfo>& outputs, MonitorMode mode, const std::string& requested);
std::string main_screen(const std::vector<OutputInfo>& outputs);
Result<CaptureMethod> choose_capture_method(bool rfb, MonitorBackend backend, const std::string& compositor, const std::string& output);

}  // namespace trv
