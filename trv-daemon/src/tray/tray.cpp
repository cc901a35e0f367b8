/*
 * Runs the tray on a detached thread and gives its starter one boolean about the outcome.
 * start_tray packs what the thread needs into a TrayStart, spawns tray_main and waits on the
 * shared TrayReport. tray_main serves the item and the menu, takes the bus name, registers with
 * the watcher, reports, and then handles bus messages until the stop is requested. Both sides hold
 * the report and the stop through shared_ptr, so either side may finish first.
 */
#include "tray/tray.hpp"

#include "dbus/sd_bus.hpp"
#include "state.hpp"
#include "trv/threads.hpp"
#include "tray/item.hpp"
#include "tray/menu.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace trv {

namespace {

// The one boolean a tray run reports; the daemon stops listening after its wait.
struct TrayReport {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> value;

    // The value is set under the mutex, so the waiter sees it either before it sleeps or when it
    // wakes. A report that comes after the wait has ended is only stored.
    void send(bool ok)
    {
        {
            std::lock_guard lock(mutex);
            value = ok;
        }
        changed.notify_all();
    }
};

struct TrayStart {
    std::shared_ptr<TrayReport> report;
    std::string item_text;
    std::string bus_name;
    std::shared_ptr<SharedState> state;
    std::shared_ptr<const StopSignal> stop;
};

struct Registration {
    bool done = false;
    std::string error;  // empty on success
};

// Runs inside drive, on the tray thread. An error reply without a message falls back to the
// error's name, then to "?", because an empty string means success. `done` is set in both cases,
// which ends the waiting loop in tray_main.
int on_registered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto& registration = *static_cast<Registration*>(userdata);
    if (const sd_bus_error* error = sd_bus_message_get_error(reply))
        registration.error = error->message && *error->message ? error->message : (error->name ? error->name : "?");
    registration.done = true;
    return 0;
}

// Handles one queued message, or sleeps until the bus has one or the tray is stopped when none waits. The
// caller looks at what it waits for after every step: a message just handled may have been the one.
bool drive(sd_bus* bus, const StopSignal& stop)
{
    int r = sd_bus_process(bus, nullptr);
    if (r < 0)
        return false;
    if (r == 0)
        wait_for_bus(bus, stop);
    return true;
}

void tray_main(TrayStart start)
{
    EventLog& log = *start.state->log;
    // The menu and the item are declared before the slots, so they are destroyed after them, as
    // the menu's slot requires.
    TrayMenu menu { .state = start.state };
    TrayItem item { .text = start.item_text, .pixmaps = tray_pixmaps_from_png(tray_icon_png()), .menu_model = &menu };

    auto fail = [&](const std::string& line) {
        log.log("info", log_text(line));
        start.report->send(false);
    };
    SdBus bus;
    SdBusSlot item_slot, menu_slot;
    int r = sd_bus_open_user(bus.out());
    if (r >= 0)
        r = add_tray_item_object(bus.get(), item_slot, item);
    if (r >= 0)
        r = add_tray_menu_object(bus.get(), menu_slot, menu);
    // The name is requested after both objects are in place, so a client that sees the name can
    // already query them.
    if (r >= 0)
        r = sd_bus_request_name(bus.get(), start.bus_name.c_str(), SD_BUS_NAME_REPLACE_EXISTING | SD_BUS_NAME_ALLOW_REPLACEMENT);
    if (r < 0)
        return fail("трей недоступен: " + SdBusError {}.text(r));

    // Asynchronously, so that a watcher that calls the item back before it answers finds it served.
    Registration registration;
    // Declared after `registration`, so it is released first and a pending call cannot write into
    // a destroyed object.
    SdBusSlot call_slot;
    r = sd_bus_call_method_async(bus.get(), call_slot.out(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", on_registered, &registration, "s",
        start.bus_name.c_str());
    if (r < 0)
        return fail("трей: нет StatusNotifierWatcher (" + SdBusError {}.text(r) + "); иконка в панели не появится");
    while (!registration.done) {
        if (!drive(bus.get(), *start.stop))
            return fail("трей недоступен: соединение с шиной потеряно");
    }
    if (!registration.error.empty())
        return fail("трей: нет StatusNotifierWatcher (" + registration.error + "); иконка в панели не появится");

    log_info(log, "трей: иконка torvaline зарегистрирована");
    start.report->send(true);
    while (!start.stop->requested() && drive(bus.get(), *start.stop)) { }
}

}  // namespace

std::shared_ptr<StopSignal> start_tray(std::shared_ptr<SharedState> state, std::chrono::milliseconds wait)
{
    auto stop = std::make_shared<StopSignal>();
    auto report = std::make_shared<TrayReport>();
    TrayStart start {
        .report = report,
        .item_text = "torvaline · " + host_name(),
        .bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1",
        .state = std::move(state),
        .stop = stop,
    };
    if (!spawn_detached("trv-tray", ThreadRequired::No, [start = std::move(start)]() mutable { tray_main(std::move(start)); }))
        return nullptr;
    std::unique_lock lock(report->mutex);
    // The predicate also covers a report sent before the wait began. On a timeout the first test
    // ends the condition, so an empty value is never dereferenced.
    if (!report->changed.wait_for(lock, wait, [&] { return report->value.has_value(); }) || !*report->value)
        return nullptr;
    return stop;
}

void stop_tray(std::shared_ptr<StopSignal>& stop)
{
    if (stop)
        stop->request();
    stop.reset();
}

}  // namespace trv
