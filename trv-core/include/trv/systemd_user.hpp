// Every run of "systemctl" the daemon makes (the user manager's units: its own service, ydotool's
// service, restarts) and the lookup of the daemon's own unit from its cgroup path. Each run waits for
// systemctl with a 10 s limit; callable from any thread.
#pragma once

#include "trv/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace trv {

constexpr std::string_view k_daemon_unit = "trv-daemon.service";

// "systemctl --user enable --now ydotool.service"; the result is of no interest to the caller.
void enable_ydotool_service();
// "systemctl --user show-environment" exits 0: a user manager runs for this user.
bool user_manager_running();
// "systemctl --user daemon-reload"; result ignored.
void reload_user_units();
// "systemctl --user is-enabled <unit>" prints "enabled".
bool user_unit_enabled(std::string_view unit);
// "systemctl --user enable <unit>"; the error is systemctl's standard error.
Result<void> enable_user_unit(std::string_view unit);
// "systemctl --user disable [--now] <unit>"; result ignored. `stop` adds "--now", which also stops it.
void disable_user_unit(std::string_view unit, bool stop);
// "systemctl --no-block [--user] restart <unit>": queues a restart; errors read "systemctl: {}".
Result<void> restart_unit(std::string_view unit, bool user_unit);

struct OwnUnit {
    std::string name;  // "trv-daemon.service"
    bool user = false;  // under the user manager (the path holds "user.slice" or "user@")
};

// The service unit a "/proc/self/cgroup" text names: the first line whose path (after the second ":")
// ends in a component of at least 8 bytes ending ".service".
std::optional<OwnUnit> unit_from_cgroup(std::string_view cgroup_text);
// This process's unit: only when the manager started it (INVOCATION_ID set) and its cgroup names one.
std::optional<OwnUnit> own_service_unit();

}  // namespace trv
