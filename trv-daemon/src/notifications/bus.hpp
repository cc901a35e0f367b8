// The own notification server's session-bus connection as other threads see it: a handle through which
// a request thread asks the one bus thread to emit ActionInvoked. The connection itself never leaves the
// bus thread (sd-bus connections are not thread-safe); requests cross over a queue and an eventfd.
#pragma once

#include "trv/fd.hpp"
#include "trv/result.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

typedef struct sd_bus sd_bus;

namespace trv {

struct NotificationStore;
class StopSignal;

class NotificationBus {
public:
    NotificationBus();

    // Emits ActionInvoked(id, key), to `destination` or to all; waits at most `limit` for the bus thread.
    Result<void> emit_action_invoked(std::optional<std::string> destination, uint32_t id, std::string key,
        std::chrono::milliseconds limit = std::chrono::seconds(2));

    // Bus thread only: the descriptor that becomes readable when requests wait, and running them.
    int wake_fd() const { return m_wake.get(); }
    void run_pending(sd_bus* bus);
    // Bus thread only, when it lets the connection go: refuses what waits and what comes later.
    void close();

private:
    struct Emission {
        std::optional<std::string> destination;
        uint32_t id = 0;
        std::string key;
        std::promise<Result<void>> done;
    };
    Fd m_wake;
    std::mutex m_mutex;  // guards the queue and m_closed
    std::deque<std::shared_ptr<Emission>> m_queue;
    bool m_closed = false;
};

// Body of the own server's thread: takes "org.freedesktop.Notifications" on the session bus and serves it
// until the stop is asked for. When the name cannot be taken, or is lost later, it starts the bus-monitor
// watcher instead and ends.
void notifications_server_thread(std::shared_ptr<NotificationStore> store, std::shared_ptr<const StopSignal> stop);

}  // namespace trv
