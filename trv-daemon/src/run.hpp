// The run after the single-instance lock: builds the shared state, prints the banner, routes SIGINT and
// SIGTERM to the one stop flag, and runs either headless (HTTP server on the main thread) or in window mode, with
// exactly one command watcher thread ("trv-daemon-watch") taking the quit and show markers.
#pragma once

#include "instance.hpp"

namespace trv {

struct RunOptionsCli {
    bool headless = false;
    bool hidden = false;
};

// Returns the process exit status (0, or 1 when the headless HTTP server cannot start).
int run_daemon(const RunOptionsCli& options, InstanceLock lock);

}  // namespace trv
