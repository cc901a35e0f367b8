// The device pages at their largest: 200 stored notifications with 4 KB bodies (the page shows the
// newest 30), 60 bluetooth devices, and 1,000 applications with a search text.
#include "window_bench.hpp"

#include "bluetooth/bluetooth.hpp"
#include "notifications/notifications.hpp"
#include "state.hpp"
#include "trv/paths.hpp"

#include <chrono>
#include <string>

using namespace trv;

namespace {

// Fills the shared store through notification_add and clears it at the end, so the pages measured
// later do not carry these 200 entries.
void run_notifications(SharedState& state, GuiApp& app, GLFWwindow* window)
{
    std::string body;
    // Appends whole phrases until the size reaches 4096, so the body can run over by less than one
    // phrase. The size counts bytes, and a Cyrillic letter takes two in UTF-8.
    while (body.size() < 4096)
        body += "строка уведомления с длинным текстом ";
    for (int i = 0; i < 200; ++i) {
        notification_add(*state.notifications,
            Notification { .app = "app " + std::to_string(i), .summary = "summary " + std::to_string(i), .body = body,
                .urgency = static_cast<uint8_t>(i % 3), .ts = now_ms() });
    }
    // Dates the last refresh two seconds back so that the frame update treats the app's status
    // copy as old.
    app.status_refreshed_at = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    app.page = Page::Notifications;
    measure("notifications 200x4KB", app, window);
    notifications_clear(*state.notifications);
}

// Writes made-up devices straight into the page's state, so the figures do not depend on the
// machine having an adapter.
void run_bluetooth(SharedState&, GuiApp& app, GLFWwindow* window)
{
    BluetoothStatus status { .available = true, .powered = true, .adapter = "00:1A:7D:DA:71:13" };
    for (int i = 0; i < 60; ++i) {
        // Holds 17 characters and the closing zero; the last device, 59, ends in 3B.
        char address[18];
        std::snprintf(address, sizeof address, "00:00:00:00:00:%02X", i);
        // The steps of 2, 3 and 5 mix the states: device 0 is paired and connected, 3 only paired,
        // 5 only connected.
        status.devices.push_back({ .address = address, .name = "device " + std::to_string(i),
            .icon = i % 2 ? "audio-headset" : "input-mouse", .paired = i % 3 == 0, .connected = i % 5 == 0,
            .battery = static_cast<uint8_t>(i) });
    }
    app.pages.bluetooth.status = std::move(status);
    app.pages.bluetooth.loaded = true;
    app.pages.bluetooth.refreshed_at = std::chrono::steady_clock::now() + std::chrono::hours(1);  // no read during the run
    app.page = Page::Bluetooth;
    measure("bluetooth 60 devices", app, window);
}

void run_control(SharedState&, GuiApp& app, GLFWwindow* window)
{
    app.pages.control.apps.clear();
    for (int i = 0; i < 1000; ++i) {
        app.pages.control.apps.push_back({ .id = "app" + std::to_string(i) + ".desktop", .name = "Приложение " + std::to_string(i),
            .comment = "Comment for application number " + std::to_string(i), .source = "share · Utility" });
    }
    // Marks the list as already asked for, so that the made-up one stays in place.
    app.pages.control.apps_requested = true;
    app.page = Page::Control;
    app.pages.control.search.clear();
    measure("control 1000 apps", app, window);
    // Differs from the stored names by leading blanks and Cyrillic capitals, so the frame includes
    // whatever tidying the search does.
    app.pages.control.search = "  ПРИЛОЖЕНИЕ 1";
    measure("control 1000 + search", app, window);
}

// These constructors run before main and only add to its list; the order here does not decide the
// run order.
static WindowPageBench notifications_registration("notifications", run_notifications);
static WindowPageBench bluetooth_registration("bluetooth", run_bluetooth);
static WindowPageBench control_registration("control", run_control);

}  // namespace
