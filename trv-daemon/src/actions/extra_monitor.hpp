// The remote command "monitor_start" reaches the extra monitor only through this function, so that the
// monitor feature can be joined here in one place. Any request thread.
#pragma once

#include "trv/config.hpp"
#include "trv/result.hpp"

namespace trv {

struct SharedState;

// Starts the extra screen with the configured mode, backend, position, output, size, rate and quality
// (no sudo password); true when it runs afterwards.
Result<bool> start_configured_monitor(SharedState& state, const MonitorCfg& settings);

}  // namespace trv
