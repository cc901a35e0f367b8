// The tray thread "trv-tray": puts the status-notifier item and its menu on the session bus, registers
// the item with the panel's watcher, reports once whether that worked, and keeps the connection until
// its own stop is asked for. start_tray and stop_tray are the daemon's side of it (main thread only).
#pragma once

#include "trv/wake.hpp"

#include <chrono>
#include <memory>

namespace trv {

struct SharedState;

// Starts the thread and waits up to `wait` for its report. Returns the tray's stop when the item was
// registered in time; nothing otherwise (no tray to stop, and nothing is logged here).
std::shared_ptr<StopSignal> start_tray(std::shared_ptr<SharedState> state,
    std::chrono::milliseconds wait = std::chrono::seconds(3));
// Asks the kept stop, so that the thread closes its connection at once; harmless without one.
void stop_tray(std::shared_ptr<StopSignal>& stop);

}  // namespace trv
