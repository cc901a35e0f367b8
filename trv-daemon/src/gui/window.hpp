// The window runner and the control record shared by the main thread, the command watcher and the window.
// The runner owns GLFW, the GL context and one ImGui context per window run, all on the main thread.
// Other threads reach a running window only through WindowContext, which queues the command under its
// mutex and wakes the loop with glfwPostEmptyEvent (the one GLFW call allowed off the main thread);
// commands sent after the run ended are dropped.
#pragma once

#include "trv/result.hpp"
#include "trv/wake.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace trv {

struct SharedState;

// A handle on the running window's toolkit context; commands from other threads go through it.
class WindowContext {
public:
    virtual ~WindowContext() = default;
    // Make visible, un-minimise and ask for the user's attention.
    virtual void show_and_focus() = 0;
    virtual void close() = 0;
    // Runs the loop once more soon (a job has sent its result); nothing once the run has ended.
    virtual void wake() {}
};

struct WindowControl {
    std::mutex mutex;
    std::shared_ptr<WindowContext> context;  // empty while no window runs
    std::atomic<bool> open { false };
    std::atomic<bool> show_requested { false };
    WakeEvent show_wake;  // notified with show_requested: the main thread sleeps on it while no window is open
};

constexpr int k_window_width = 1180;
constexpr int k_window_height = 790;
constexpr int k_window_min_width = 920;
constexpr int k_window_min_height = 620;

// Runs one window until it closes; an error (GLFW's own text) when the window cannot be created.
Result<void> run_window(std::shared_ptr<SharedState> state, std::shared_ptr<WindowControl> control);

}  // namespace trv
