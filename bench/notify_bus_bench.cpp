// The own notification server on a private dbus-daemon: 500 text notifications with 120 stored, timing
// the Notify round trip (the reply comes after the store's save) and the time until the record is visible
// in the store's view (what GET /api/v1/notifications reads). Prints p50/p99.
#include "dbus/sd_bus.hpp"
#include "notifications/bus.hpp"
#include "notifications/notifications.hpp"
#include "trv/process.hpp"
#include "trv/wake.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace trv;
using Clock = std::chrono::steady_clock;

namespace {

// Sorts its own copy, which must not be empty. With 500 samples p50 is index 250 and p99 index
// 495, leaving four slower calls above it.
void report(const char* name, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s p50 %6.2f ms  p99 %6.2f ms  (%zu calls)\n", name, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.size());
}

}  // namespace

int main()
{
    auto dir = std::filesystem::temp_directory_path() / ("notify_bus_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string address = "unix:path=" + (dir / "bus").string();
    // Without forking, the bus stays the very process that was spawned.
    auto daemon = spawn({ .program = "dbus-daemon", .args = { "--session", "--nofork", "--nopidfile", "--address=" + address } });
    if (!daemon.ok())
        return std::fprintf(stderr, "%s\n", daemon.error().c_str()), 1;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Gives the bus time to create its socket; a client connecting earlier would fail. The address
    // is in the environment before the server thread starts and before sd_bus_open_user reads it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    auto store = load_notification_store(dir / "notifications.json", std::make_shared<EventLog>(dir / "daemon.log"), true);
    auto stop = std::make_shared<trv::StopSignal>();
    std::thread server([&] { notifications_server_thread(store, stop); });
    // The first call has to find the server active, so nothing is sent until it reports so.
    while (!store->own_server_active.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    SdBus client;
    if (sd_bus_open_user(client.out()) < 0)
        return 1;
    std::vector<double> round_trip, visible;
    for (int i = 0; i < 620; ++i) {
        // The number makes each summary unique, which is how the loop below recognises its own
        // record in the view.
        std::string summary = "notification " + std::to_string(i);
        auto start = Clock::now();
        SdBusError error;
        SdBusMessage reply;
        // The two zeros after the body are the lengths of the empty actions and hints arrays. The
        // 0u asks for a new notification rather than replacing one, and -1 leaves the expiry to
        // the server.
        int r = sd_bus_call_method(client.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "Notify", &error.error, reply.out(), "susssasa{sv}i", "bench", 0u, "", summary.c_str(),
            "body", 0, 0, -1);
        // Read before the polling starts, so the round trip does not include it.
        auto replied = Clock::now();
        // A failed call skips the wait, since its record might never appear. The 50 us pause
        // limits how finely the visible time is measured.
        while (r >= 0 && notifications_view(*store).recent.front().summary != summary)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (i >= 120) {  // the first 120 fill the store
            round_trip.push_back(std::chrono::duration<double, std::milli>(replied - start).count());
            visible.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    report("Notify round trip", round_trip);
    report("visible in the view", visible);
    // The thread is stopped and joined before the directory goes, so that it cannot be saving into
    // it during the removal.
    stop->request();
    server.join();
    std::filesystem::remove_all(dir);
}
