/*
 * Runs the desktop notification server on one thread that owns the session-bus connection, and
 * lets other threads emit signals through it. A request is queued, the eventfd wakes the bus
 * thread, and a promise carries the result back to the waiting caller. The thread alternates
 * between handling incoming messages and running queued emissions until it is stopped or loses its
 * name or connection. On such a loss it takes the handle out of the store, refuses waiting
 * requests and hands over to the watcher.
 */
#include "notifications/bus.hpp"

#include "dbus/sd_bus.hpp"
#include "notifications/monitor.hpp"
#include "notifications/notifications.hpp"
#include "notifications/server.hpp"
#include "trv/text.hpp"
#include "trv/wake.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace trv {

namespace {

constexpr const char* k_bus_name = "org.freedesktop.Notifications";
constexpr std::string_view k_backend_label = "D-Bus · встроенный";

// Each step runs only while r is not negative, so the first failure skips the rest and supplies
// the error text. The flush pushes the signal out to the bus before the caller is told it
// succeeded.
Result<void> emit(sd_bus* bus, const std::optional<std::string>& destination, uint32_t id, const std::string& key)
{
    SdBusMessage signal;
    int r = sd_bus_message_new_signal(bus, signal.out(), k_notifications_path, k_notifications_interface, "ActionInvoked");
    if (r >= 0 && destination)
        r = sd_bus_message_set_destination(signal.get(), destination->c_str());
    if (r >= 0)
        r = sd_bus_message_append(signal.get(), "us", id, key.c_str());
    if (r >= 0)
        r = sd_bus_send(bus, signal.get(), nullptr);
    if (r >= 0)
        r = sd_bus_flush(bus);
    if (r < 0)
        return make_error(system_error_text(-r));
    return {};
}

// What the server thread watches besides calls: the bus taking our name away.
struct ServerWatch {
    bool name_lost = false;
};

// The signal names the lost name, so the loss of another one is ignored. Only a flag is set here;
// serve acts on it once sd_bus_process returns.
int on_name_lost(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    const char* name = nullptr;
    if (sd_bus_message_read(message, "s", &name) >= 0 && name && std::string_view(name) == k_bus_name)
        static_cast<ServerWatch*>(userdata)->name_lost = true;
    return 0;
}

Result<void> check(int r, const char* step)
{
    if (r < 0)
        return make_error(std::string(step) + ": " + std::strerror(-r));
    return {};
}

struct Connection {
    SdBus bus;
    SdBusSlot object;
    SdBusSlot name_lost;
};

Result<void> connect(Connection& connection, const NotificationServer& server, ServerWatch& watch)
{
    int r = sd_bus_open_user(connection.bus.out());
    if (r < 0)
        return make_error(std::strerror(-r));
    TRY_VOID(check(add_notifications_object(connection.bus.get(), connection.object, server), "object"));
    // Subscribed before the name is requested, so a loss right after acquiring it is not missed.
    TRY_VOID(check(sd_bus_match_signal(connection.bus.get(), connection.name_lost.out(), "org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameLost", on_name_lost, &watch),
        "match"));
    // Without the queue flag sd-bus asks with "do not queue": a holder that refuses replacement answers
    // at once (-EEXIST) instead of leaving us waiting in line.
    r = sd_bus_request_name(connection.bus.get(), k_bus_name, SD_BUS_NAME_ALLOW_REPLACEMENT | SD_BUS_NAME_REPLACE_EXISTING);
    if (r < 0)
        return make_error(std::strerror(-r));
    return {};
}

// Answers calls and runs emissions until the stop, the loss of the name or of the connection. Between
// them it sleeps on the connection, the emission queue and the stop. Returns the reason when it was not
// the stop.
std::optional<std::string> serve(sd_bus* bus, NotificationBus& handle, const ServerWatch& watch, const StopSignal& stop)
{
    while (!stop.requested()) {
        int r = 0;
        // Handles one message per call until none is left (0), an error occurs or the name is
        // lost. The name is checked before r, so its loss is the reason reported when both happen.
        while ((r = sd_bus_process(bus, nullptr)) > 0 && !watch.name_lost) { }
        if (watch.name_lost)
            return "имя занял другой сервер";
        if (r < 0)
            return "соединение с шиной потеряно: " + system_error_text(-r);
        handle.run_pending(bus);
        wait_for_bus(bus, stop, handle.wake_fd());
    }
    return std::nullopt;
}

void set_connection(NotificationStore& store, std::shared_ptr<NotificationBus> bus)
{
    std::lock_guard lock(store.bus_mutex);
    store.bus = std::move(bus);
}

}  // namespace

// Non-blocking, because run_pending reads it on every pass, including those where nobody has
// written and a blocking read would stall the bus thread.
NotificationBus::NotificationBus() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

Result<void> NotificationBus::emit_action_invoked(
    std::optional<std::string> destination, uint32_t id, std::string key, std::chrono::milliseconds limit)
{
    // Shared with the queue, so the bus thread can still fulfil the promise after a caller has
    // timed out and left.
    auto emission = std::make_shared<Emission>();
    emission->destination = std::move(destination);
    emission->id = id;
    emission->key = std::move(key);
    auto done = emission->done.get_future();
    {
        // The closed check and the push share one lock with close(): a request is either refused
        // here or seen by close(), so no promise is left unanswered.
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return make_error("соединение закрыто");
        m_queue.push_back(emission);
    }
    uint64_t one = 1;
    (void)::write(m_wake.get(), &one, sizeof one);
    if (done.wait_for(limit) != std::future_status::ready)
        return make_error("шина не ответила за 2 с");
    return done.get();
}

void NotificationBus::run_pending(sd_bus* bus)
{
    // Reset before the queue is taken. A request pushed after the swap writes the eventfd again
    // and ends the next wait at once; in the opposite order its wake-up could be swallowed. Three
    // writes before this read give a count of 3, and one pass serves all three.
    uint64_t count = 0;
    (void)::read(m_wake.get(), &count, sizeof count);
    std::deque<std::shared_ptr<Emission>> queue;
    {
        std::lock_guard lock(m_mutex);
        queue.swap(m_queue);
    }
    // Sent outside the lock, so other threads can queue requests while the bus is being flushed.
    for (auto& emission : queue)
        emission->done.set_value(emit(bus, emission->destination, emission->id, emission->key));
}

void NotificationBus::close()
{
    std::deque<std::shared_ptr<Emission>> queue;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        queue.swap(m_queue);
    }
    for (auto& emission : queue)
        emission->done.set_value(make_error("соединение закрыто"));
}

void notifications_server_thread(std::shared_ptr<NotificationStore> store, std::shared_ptr<const StopSignal> stop)
{
    NotificationServer server { .store = store, .env = default_notify_env() };
    // Declared before the connection, whose match holds a pointer to it, so it is destroyed later.
    ServerWatch watch;
    Connection connection;
    if (auto started = connect(connection, server, watch); !started.ok()) {
        connection = {};
        store->log->log("info", "встроенный сервер уведомлений не занял имя (" + log_text(started.error()) + "); включаю наблюдение");
        start_notification_listener(store, stop);
        return;
    }
    auto handle = std::make_shared<NotificationBus>();
    // Published before the active flag is raised, because callers test the flag first and then
    // fetch the handle.
    set_connection(*store, handle);
    store->own_server_active.store(true);
    {
        std::lock_guard lock(store->mutex);
        store->status = { .backend = std::string(k_backend_label), .error = "", .listening = true };
    }
    store->log->log("info", "встроенный сервер уведомлений слушает org.freedesktop.Notifications");

    auto lost = serve(connection.bus.get(), *handle, watch, *stop);
    // Taken down in reverse: the flag turns new callers away, then the handle leaves the store,
    // then close() answers those who already hold a copy. The connection is released last, before
    // any watcher starts.
    store->own_server_active.store(false);
    set_connection(*store, nullptr);
    handle->close();
    connection = {};
    // A loss noticed while the daemon is stopping starts no watcher.
    if (lost && !stop->requested()) {
        // Nothing arrives any more: say so, and mirror the desktop's notifications by watching instead.
        store->log->log("warn", "встроенный сервер уведомлений остановлен (" + log_text(*lost) + "); включаю наблюдение");
        start_notification_listener(store, stop);
    }
}

}  // namespace trv
