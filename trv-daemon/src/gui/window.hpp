// The window runner and the control record shared by the main thread, the command watcher and the window.
// The window itself is not part of this build yet: run_window reports that it cannot start, and the
// daemon then keeps running without a window.
#pragma once

#include "trv/result.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace trv {

struct SharedState;

// A handle on the running window's toolkit context; commands from other threads go through it.
class WindowContext {
public:
    virtual ~WindowContext() = default;
    virtual void show_and_focus() = 0;
    virtual void close() = 0;
};

struct WindowControl {
    std::mutex mutex;
    std::shared_ptr<WindowContext> context;  // empty while no window runs
    std::atomic<bool> open { false };
    std::atomic<bool> show_requested { false };
};

// Runs one window until it closes; an error when the window cannot be created.
Result<void> run_window(std::shared_ptr<SharedState> state, std::shared_ptr<WindowControl> control);

}  // namespace trv
