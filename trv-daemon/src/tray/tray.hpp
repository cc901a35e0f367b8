// The tray thread "trv-tray": puts the status-notifier item and its menu on the session bus, registers
// the item with the panel's watcher, reports once whether that worked, and keeps the connection until
// its own stop flag is set. start_tray and stop_tray are the daemon's side of it (main thread only).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace trv {

struct SharedState;

// Starts the thread and waits up to `wait` for its report. Returns the tray's stop flag when the item was
// registered in time; nothing otherwise (no tray to stop, and nothing is logged here).
std::shared_ptr<std::atomic<bool>> start_tray(std::shared_ptr<SharedState> state,
    std::chrono::milliseconds wait = std::chrono::seconds(3));
// Sets the kept flag, so that the thread closes its connection within about 500 ms; harmless without one.
void stop_tray(std::shared_ptr<std::atomic<bool>>& stop);

}  // namespace trv
