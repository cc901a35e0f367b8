// The tray on a private bus with a status-notifier watcher of its own, driven the way panels drive it.
#include "instance.hpp"
#include "state.hpp"
#include "test_support.hpp"
#include "tray/tray.hpp"
#include "trv/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include "trv_test_paths.hpp"

namespace trv {
namespace {

using namespace std::chrono_literals;

// The bus needs a directory inside the temporary home, so it is created in SetUp. The name is the
// one the tray is expected to own: this process's id, since the tray runs inside the test, and the
// number 1.
struct TrayOnBus : testing::Test {
    test::TempHome home;
    std::optional<test::PrivateBus> bus;
    std::shared_ptr<SharedState> state;
    std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";

    void SetUp() override
    {
        bus.emplace(home.root() / "bus");
        state = build_state(default_config(), std::make_shared<EventLog>(home.data() / "daemon.log"));
    }

    // The caller must keep the returned process for as long as the tray needs a watcher.
    std::unique_ptr<test::BackgroundProcess> start_watcher()
    {
        auto watcher = std::make_unique<test::BackgroundProcess>(
            std::vector<std::string> { "/usr/bin/python3", std::string(TRV_TESTS_DIR) + "/fakes/sni_watcher.py", bus->address() },
            home.root() / "watcher.out");
        // Without this wait the tray could look for the watcher before it is on the bus and give
        // up. EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(watcher->wait_for_output("ready", 10s)) << watcher->output();
        return watcher;
    }

    // gdbus's answer, or its error text.
    std::string call(const std::string& path, const std::string& method, std::vector<std::string> args = {})
    {
        // The "--" ends the options, so that an argument such as "-1" is taken as a value and not
        // as a flag.
        std::vector<std::string> argv { "call", "--session", "-d", name, "-o", path, "-m", method, "--" };
        argv.insert(argv.end(), args.begin(), args.end());
        auto out = run_process(RunOptions { .program = "gdbus", .args = argv, .deadline = 10s });
        // A refused call is not a failure to run: gdbus prints its "Error: ..." text to stderr, so
        // both streams are joined. The error branch is for a program that could not be run to its
        // end.
        return out.ok() ? out->out + out->err : out.error();
    }

    std::vector<std::string> log_lines()
    {
        std::vector<std::string> lines;
        for (const auto& entry : log_tail(*state->log, 600))
            lines.push_back(entry.message);
        return lines;
    }
};

TEST_F(TrayOnBus, RegistersWithTheWatcherAndAnswersPanels)
{
    auto watcher = start_watcher();
    auto stop = start_tray(state);
    ASSERT_TRUE(stop);
    // The watcher prints the sender's unique connection name, which begins with ":1.", followed by
    // what was passed as the service.
    EXPECT_NE(watcher->output().find("registered :1."), std::string::npos) << watcher->output();
    EXPECT_NE(watcher->output().find(" " + name + "\n"), std::string::npos) << "the bus name, not a path";
    EXPECT_EQ(log_lines().back(), "трей: иконка torvaline зарегистрирована");

    const std::string item = "/StatusNotifierItem";
    // Searched piece by piece, because the title goes on after the part checked here and the
    // pixmaps hold thousands of bytes; for the same reason a failure prints only the first 400
    // characters.
    auto all = call(item, "org.freedesktop.DBus.Properties.GetAll", { "org.kde.StatusNotifierItem" });
    for (const char* key : { "'Category': <'ApplicationStatus'>", "'Id': <'torvaline'>", "'Status': <'Active'>",
             "'IconName': <'torvaline'>", "'IconThemePath': <''>", "'ItemIsMenu': <true>", "'Menu': <objectpath '/MenuBar'>",
             "'IconPixmap': <[(64, 64, [byte ", "'Title': <'torvaline · ", "'ToolTip': <('torvaline', [(64, 64, " })
        EXPECT_NE(all.find(key), std::string::npos) << key << "\n" << all.substr(0, 400);
    EXPECT_EQ(call(item, "org.freedesktop.DBus.Properties.Get", { "org.kde.StatusNotifierItem", "WindowId" }),
        "Error: GDBus.Error:org.freedesktop.DBus.Error.UnknownProperty: Unknown property 'WindowId'\n");
    // Title can be read but not set, and the attempt gets the same answer as a property that does
    // not exist.
    EXPECT_EQ(call(item, "org.freedesktop.DBus.Properties.Set", { "org.kde.StatusNotifierItem", "Title", "<'x'>" }),
        "Error: GDBus.Error:org.freedesktop.DBus.Error.UnknownProperty: Unknown property 'Title'\n");
    EXPECT_EQ(call(item, "org.kde.StatusNotifierItem.WindowId"),
        "Error: GDBus.Error:org.freedesktop.DBus.Error.UnknownMethod: Unknown method 'WindowId'\n");
    EXPECT_EQ(call(item, "org.kde.StatusNotifierItem.Scroll", { "3", "vertical" }), "()\n");

    const std::string menu = "/MenuBar";
    // The arguments are the parent, the depth and the property names. Parent -1 is answered with
    // the root, item 0; depth -1 means no limit; an empty list of names means the full set.
    auto layout = call(menu, "com.canonical.dbusmenu.GetLayout", { "-1", "-1", "[]" });
    EXPECT_TRUE(layout.starts_with("(uint32 1, (0, {'children-display': <'submenu'>}, [<(1, {'enabled': <true>, "
                                   "'label': <'открыть окно'>, 'type': <'standard'>, 'visible': <true>}, @av [])>, <(2, "))
        << layout;
    EXPECT_NE(layout.find("<(3, {'enabled': <false>, 'label': <''>, 'type': <'separator'>, 'visible': <true>}, @av [])>, <(4, "),
        std::string::npos);
    // Depth 0 returns the item itself with an empty list of children.
    EXPECT_EQ(call(menu, "com.canonical.dbusmenu.GetLayout", { "0", "0", "[]" }),
        "(uint32 1, (0, {'children-display': <'submenu'>}, @av []))\n");
    EXPECT_EQ(call(menu, "com.canonical.dbusmenu.GetLayout", { "2", "-1", "['label']" }),
        "(uint32 1, (2, {'label': <'веб-интерфейс'>}, @av []))\n");
    // The answer follows the request: the same order, and an id asked for twice is answered twice.
    EXPECT_EQ(call(menu, "com.canonical.dbusmenu.GetGroupProperties", { "[3, 1, 3]", "['type']" }),
        "([(3, {'type': <'separator'>}), (1, {'type': <'standard'>}), (3, {'type': <'separator'>})],)\n");
    // Empty arrays need their type spelled out for gdbus. No ids means no rows here, not the whole
    // menu.
    EXPECT_EQ(call(menu, "com.canonical.dbusmenu.GetGroupProperties", { "@ai []", "@as []" }), "(@a(ia{sv}) [],)\n");
    EXPECT_EQ(call(menu, "com.canonical.dbusmenu.GetProperty", { "3", "enabled" }), "(<false>,)\n");
    EXPECT_EQ(call(menu, "com.canonical.dbusmenu.GetProperty", { "0", "label" }),
        "Error: GDBus.Error:org.freedesktop.DBus.Error.Failed: no property label on item 0\n");
    // Item 77 does not exist, yet the answer is still true and not an error.
    EXPECT_EQ(call(menu, "com.canonical.dbusmenu.AboutToShow", { "77" }), "(true,)\n");
    EXPECT_EQ(call(menu, "org.freedesktop.DBus.Properties.Get", { "com.canonical.dbusmenu", "Version" }), "(<uint32 3>,)\n");

    auto introspection = call(menu, "org.freedesktop.DBus.Introspectable.Introspect");
    // A text that is not found gives npos, the largest value. That fails a comparison when it
    // stands on the left but would pass on the right, so "Status" is also checked on its own.
    auto at = [&](const char* text) { return introspection.find(text); };
    EXPECT_LT(at("<!--"), at("GetLayout"));
    EXPECT_LT(at("name=\"AboutToShow\""), at("name=\"Status\""));
    EXPECT_NE(at("name=\"Status\""), std::string::npos) << introspection;

    // A quit click from a libdbusmenu bar: one EventGroup row.
    EXPECT_EQ(call(menu, "com.canonical.dbusmenu.EventGroup", { "[(4, 'clicked', <0>, uint32 0)]" }), "()\n");
    EXPECT_EQ(test::read_text(command_marker_path("quit")), "1");

    stop_tray(stop);
    bool gone = false;
    // The name may take a moment to leave the bus, so it is polled for about 3 seconds instead of
    // being checked once.
    for (int i = 0; i < 30 && !gone; ++i) {
        std::this_thread::sleep_for(100ms);
        gone = call(item, "org.freedesktop.DBus.Peer.Ping").starts_with("Error");
    }
    EXPECT_TRUE(gone) << "the name leaves the bus once the tray stops";
}

TEST_F(TrayOnBus, ArgumentsOfTheWrongTypeAreRefusedBeforeTheMethodRuns)
{
    auto watcher = start_watcher();
    auto stop = start_tray(state);
    ASSERT_TRUE(stop);
    // Counted after the start, so the registration message is already included and only the
    // refused call could add a line.
    size_t lines = log_lines().size();
    // dbus-send sends exactly the types written in its arguments, here two strings to Activate.
    auto out = run_process(RunOptions { .program = "dbus-send",
        .args = { "--session", "--print-reply", "--dest=" + name, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate",
            "string:a", "string:b" },
        .deadline = 10s });
    // Only says that the program ran; the refusal itself is in its stderr.
    ASSERT_TRUE(out.ok());
    EXPECT_NE(out->err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos) << out->err;
    EXPECT_EQ(log_lines().size(), lines);
    stop_tray(stop);
}

TEST_F(TrayOnBus, WithoutAWatcherTheTrayGivesUpAndLeavesTheBus)
{
    // The bus is there but no watcher was started on it, so this is the failure after a successful
    // connection.
    EXPECT_FALSE(start_tray(state));
    auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    // The text between the parentheses is the reason and is left open; only the fixed start and
    // end are compared.
    EXPECT_TRUE(lines.back().starts_with("трей: нет StatusNotifierWatcher (")) << lines.back();
    EXPECT_TRUE(lines.back().ends_with("); иконка в панели не появится"));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(call("/StatusNotifierItem", "org.freedesktop.DBus.Peer.Ping").starts_with("Error"));
}

TEST(TrayWithoutBus, SaysSoAndReportsFailure)
{
    test::TempHome home;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.root() / "no-bus").string()).c_str(), 1);
    // The bus address now names a socket that does not exist in the temporary home, so connecting
    // fails at once, before a watcher is even looked for.
    auto state = build_state(default_config(), std::make_shared<EventLog>(home.data() / "daemon.log"));
    EXPECT_FALSE(start_tray(state));
    auto tail = log_tail(*state->log, 1);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_TRUE(tail[0].message.starts_with("трей недоступен: ")) << tail[0].message;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace trv
