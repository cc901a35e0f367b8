// The own notification server on a private bus, driven by real clients: gdbus, notify-send and a
// python sender that listens for ActionInvoked; python name holders stand in for other servers.
#include "notifications/actions.hpp"
#include "notifications/bus.hpp"
#include "test_support.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"
#include "trv/wake.hpp"

#include <gtest/gtest.h>
#include <thread>
#include "trv_test_paths.hpp"

namespace trv {
namespace {

using namespace std::chrono_literals;

// Polls every 20 ms. The condition is tried before the clock is read, so it runs at least once
// even with a zero limit, and a slow condition can overrun the limit by its own running time.
template<typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5s)
{
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Members are built in the order written and destroyed in reverse: the bus and the log need the
// temporary home, and the store needs the log. Reordering them would hand a later member something
// not yet constructed.
struct NotificationServerOnBus : testing::Test {
    test::TempHome home;
    test::PrivateBus bus { home.root() / "bus" };
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>(home.data() / "daemon.log");
    std::shared_ptr<NotificationStore> store = load_notification_store(home.data() / "notifications.json", log, true);
    std::shared_ptr<StopSignal> stop = std::make_shared<StopSignal>();
    std::thread server;

    // Returns as soon as the thread exists, before the server owns its name. Tests that call the
    // server first wait for own_server_active.
    void start_server() { server = std::thread([this] { notifications_server_thread(store, stop); }); }

    void TearDown() override
    {
        // The stop must come before the join, or a server that still runs would never return.
        // Requesting it also ends watcher threads in tests where the server thread has already
        // finished.
        stop->request();
        // Some tests join the thread themselves and one never starts it, and joining such a thread
        // would throw.
        if (server.joinable())
            server.join();
        std::this_thread::sleep_for(400ms);  // a watcher thread sees the stop and ends its dbus-monitor
    }

    // Starts a fake script and returns once its output contains the ready text, or after 10
    // seconds with a recorded failure. The caller gets the process either way and must keep the
    // pointer while the script is needed. The run counter gives each start its own output file, so
    // text of an earlier run cannot satisfy the wait.
    std::unique_ptr<test::BackgroundProcess> python(const std::string& script, std::vector<std::string> args, const std::string& ready)
    {
        std::vector<std::string> argv { "/usr/bin/python3", std::string(TRV_TESTS_DIR) + "/fakes/" + script };
        argv.insert(argv.end(), args.begin(), args.end());
        auto process = std::make_unique<test::BackgroundProcess>(argv, home.root() / (script + std::to_string(++m_runs) + ".out"));
        EXPECT_TRUE(process->wait_for_output(ready, 10s)) << process->output();
        return process;
    }

    // gdbus's answer, or its error text.
    std::string call(const std::string& method, std::vector<std::string> args = {}, const std::string& object = "/org/freedesktop/Notifications")
    {
        // Standard output and standard error are joined, so a test can compare a reply or search
        // an error message in the same string.
        std::vector<std::string> argv { "call", "--session", "-d", "org.freedesktop.Notifications", "-o", object, "-m", method };
        argv.insert(argv.end(), args.begin(), args.end());
        auto out = run_process(RunOptions { .program = "gdbus", .args = argv, .deadline = 10s });
        return out.ok() ? out->out + out->err : out.error();
    }

    std::string run(const std::string& program, std::vector<std::string> args)
    {
        auto out = run_process(RunOptions { .program = program, .args = args, .deadline = 10s });
        return out.ok() ? out->out + out->err : out.error();
    }

    // Counts entries, not occurrences: each match adds one even if the text appears twice in the
    // message. Only the last 600 entries are looked at.
    size_t log_count(std::string_view text)
    {
        size_t count = 0;
        for (const auto& entry : log_tail(*log, 600))
            count += entry.message.find(text) != std::string::npos;
        return count;
    }

private:
    int m_runs = 0;
};

TEST_F(NotificationServerOnBus, ServesTheInterface)
{
    start_server();
    ASSERT_TRUE(eventually([&] { return store->own_server_active.load(); }));
    auto view = notifications_view(*store);
    EXPECT_TRUE(view.listening);
    EXPECT_EQ(view.backend, "D-Bus · встроенный");
    // The server says so in the log right after it marks itself active.
    EXPECT_TRUE(eventually([&] { return log_count("встроенный сервер уведомлений слушает org.freedesktop.Notifications") == 1; }));

    EXPECT_EQ(call("org.freedesktop.Notifications.GetServerInformation"), "('torvaline', 'brasken', '0.7.7', '1.2')\n");
    EXPECT_EQ(call("org.freedesktop.Notifications.GetCapabilities"), "(['body', 'body-markup', 'persistence'],)\n");
    // D-Bus member names are case sensitive, so the lower case name must be refused as unknown and
    // not served as Notify.
    EXPECT_NE(call("org.freedesktop.Notifications.notify").find("Unknown method 'notify'"), std::string::npos);
    EXPECT_NE(call("org.freedesktop.DBus.Properties.Get", { "org.freedesktop.Notifications", "x" }).find("Unknown property 'x'"),
        std::string::npos);
    // An empty dictionary has no entries to infer a type from, so gdbus prints the type in front
    // of it.
    EXPECT_EQ(call("org.freedesktop.DBus.Properties.GetAll", { "org.freedesktop.Notifications" }), "(@a{sv} {},)\n");
    std::string xml = call("org.freedesktop.DBus.Introspectable.Introspect");
    size_t capabilities = xml.find("\"GetCapabilities\""), information = xml.find("\"GetServerInformation\""),
           notify = xml.find("\"Notify\""), close = xml.find("\"CloseNotification\"");
    // A name that is not found gives npos, the largest size_t, which breaks the chain when it
    // stands on the left of a comparison. CloseNotification is only ever on the right, so it needs
    // its own check.
    EXPECT_TRUE(capabilities < information && information < notify && notify < close && close != std::string::npos) << xml;

    // With -p notify-send prints the id it was given. The summary carries markup and an entity on
    // purpose: the store is expected to hold the plain text "Hi & you".
    std::string id = trim_copy(run("notify-send", { "-p", "-a", "My App", "-u", "critical", "<b>Hi</b> &amp; you", "x" }));
    ASSERT_EQ(id, "1");
    auto stored = notification_snapshot(*store);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].app, "My App");
    EXPECT_EQ(stored[0].summary, "Hi & you");
    EXPECT_EQ(stored[0].urgency, 2);
    // Replacing id 1 must return the same id and overwrite the record, so the store still holds
    // one entry.
    EXPECT_EQ(trim_copy(run("notify-send", { "-p", "-r", "1", "again", "y" })), "1");
    stored = notification_snapshot(*store);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].summary, "again");

    EXPECT_EQ(call("org.freedesktop.Notifications.CloseNotification", { "1" }), "()\n");
    EXPECT_TRUE(notification_snapshot(*store).empty());

    // The test stops the server itself, because the flag and the bus pointer can be checked only
    // once the thread has ended. TearDown then finds nothing to join.
    stop->request();
    server.join();
    EXPECT_FALSE(store->own_server_active.load());
    // The bus pointer is shared with the server side and is read under its mutex.
    std::lock_guard lock(store->bus_mutex);
    EXPECT_EQ(store->bus, nullptr);
}

TEST_F(NotificationServerOnBus, ActivationReachesTheSender)
{
    start_server();
    ASSERT_TRUE(eventually([&] { return store->own_server_active.load(); }));
    auto client = python("notify_client.py", {}, "id ");
    // The first wait can be met when only "id " has been written. Waiting for the line end makes
    // sure that the number is complete before it is compared.
    ASSERT_TRUE(client->wait_for_output("\n", 5s));
    uint64_t id = notification_snapshot(*store).at(0).id;
    EXPECT_NE(client->output().find("id " + std::to_string(id)), std::string::npos);

    // The activation goes out to the sender as an action with the key "reply" and removes the
    // record, which is why the same id is refused the second time.
    auto done = invoke_notification_action(*store, id);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_TRUE(client->wait_for_output("action " + std::to_string(id) + " reply", 5s)) << client->output();
    EXPECT_TRUE(notification_snapshot(*store).empty());
    auto again = invoke_notification_action(*store, id);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "уведомление уже закрыто");
}

TEST_F(NotificationServerOnBus, FallsBackToWatchingWhenTheNameIsHeld)
{
    // The name must be taken before the server starts, so the helper waits for the holder to
    // report itself as owner.
    auto holder = python("name_holder.py", {}, "owner");
    start_server();
    // No stop is requested here: the join returns only because the thread gives up by itself.
    // Watching goes on after it, so the listening flag is polled separately.
    server.join();  // the thread hands over and ends
    EXPECT_EQ(log_count("встроенный сервер уведомлений не занял имя (File exists); включаю наблюдение"), 1u);
    EXPECT_FALSE(store->own_server_active.load());
    ASSERT_TRUE(eventually([&] { return notifications_view(*store).listening; }));
    EXPECT_EQ(notifications_view(*store).backend, "D-Bus · наблюдение");

    // The holder answers the call; dbus-monitor sees it go by (and is stored although no other message
    // follows). dbus-monitor becomes a monitor a moment after it starts, later on a busy machine, and a
    // call made before then goes unseen: the call is repeated until one is stored.
    bool seen = false;
    // Up to ten sends, each followed by a wait of one second. The loop ends at the first stored
    // record, and the line break in the body checks that a text of several lines is read whole.
    for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
        (void)run_process(RunOptions { .program = "notify-send", .args = { "-a", "Mirror", "-u", "critical", "Seen", "two\nlines" }, .deadline = 3s });
        seen = eventually([&] { return !notification_snapshot(*store).empty(); }, 1s);
    }
    ASSERT_TRUE(seen);
    auto stored = notification_snapshot(*store).at(0);
    EXPECT_EQ(stored.app, "Mirror");
    EXPECT_EQ(stored.body, "two\nlines");
    EXPECT_EQ(stored.urgency, 2);
    // A watched notification belongs to another server, so its action cannot be invoked from here
    // even though the record is in the store.
    auto refused = invoke_notification_action(*store, stored.id);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "встроенный сервер уведомлений выключен: нажатия работают только с ним");
}

TEST_F(NotificationServerOnBus, LosingTheNameStartsWatching)
{
    start_server();
    ASSERT_TRUE(eventually([&] { return store->own_server_active.load(); }));
    // The second holder takes the name away from a server that is already running. The flag must
    // drop first, and then the backend text changes to watching.
    auto taker = python("name_holder.py", { "replace" }, "owner");
    ASSERT_TRUE(eventually([&] { return !store->own_server_active.load(); }));
    ASSERT_TRUE(eventually([&] { return notifications_view(*store).backend == "D-Bus · наблюдение"; }));
    EXPECT_EQ(log_count("встроенный сервер уведомлений остановлен"), 1u);
    std::lock_guard lock(store->bus_mutex);
    EXPECT_EQ(store->bus, nullptr);
}

TEST_F(NotificationServerOnBus, DismissWhileWatchingClosesOnTheDesktopServer)
{
    // Written aside and renamed, so the file never exists half-written (the redirect creates it empty first).
    const auto args = (home.root() / "gdbus.args").string();
    home.add_tool("gdbus", "echo \"$@\" > \"" + args + ".part\" && mv \"" + args + ".part\" \"" + args + "\"");
    // The own server was never started and no record 7 exists, yet the close is still passed on
    // and the file ends up holding an empty list.
    close_desktop_notification(*store, 7);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(home.root() / "gdbus.args"); }));
    EXPECT_EQ(test::read_text(home.root() / "gdbus.args"),
        "call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications --method "
        "org.freedesktop.Notifications.CloseNotification 7\n");
    EXPECT_EQ(test::read_text(home.data() / "notifications.json"), "[]");
}

}  // namespace
}  // namespace trv
