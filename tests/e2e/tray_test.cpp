// The tray of the real daemon on a private bus with a status-notifier watcher of the test's own.
#include "test_support.hpp"

#include <gtest/gtest.h>
#include "trv_test_paths.hpp"

using namespace std::chrono_literals;

namespace {

// Checks the daemon's tray over D-Bus in three settings: with a watcher on a private bus, with the
// tray switched off, and with no bus prepared. The fixture creates the bus before any daemon
// starts, and the tests read the daemon's log and exit status for the outcome. The bus is declared
// after the home whose folder it uses, so it is destroyed first.
struct TrayDaemon : testing::Test {
    trv::test::TempHome home;
    std::optional<trv::test::PrivateBus> bus;

    void SetUp() override { bus.emplace(home.root() / "bus"); }

    std::unique_ptr<trv::test::DaemonProcess> start_daemon()
    {
        auto port = std::to_string(trv::test::free_tcp_port(true));
        auto daemon = std::make_unique<trv::test::DaemonProcess>(
            std::vector<std::string> { "--headless", "--port", port }, home.root() / "out");
        EXPECT_TRUE(daemon->wait_for_output("torvaline работает в фоне", 10s)) << daemon->err();
        return daemon;
    }
};

TEST_F(TrayDaemon, RegistersAndTheQuitEntryStopsTheDaemon)
{
    trv::test::BackgroundProcess watcher({ "/usr/bin/python3", std::string(TRV_TESTS_DIR) + "/fakes/sni_watcher.py", bus->address() },
        home.root() / "watcher.out");
    ASSERT_TRUE(watcher.wait_for_output("ready", 10s)) << watcher.output();
    auto daemon = start_daemon();
    // Read without waiting: the registration must already be logged when the background notice
    // appears.
    EXPECT_NE(daemon->err().find("[info] трей: иконка torvaline зарегистрирована\n"), std::string::npos) << daemon->err();
    // The bus name is built from the daemon's pid and the item number 1, so it can be worked out
    // here.
    std::string name = "org.kde.StatusNotifierItem-" + std::to_string(daemon->pid()) + "-1";
    EXPECT_NE(watcher.output().find(name), std::string::npos);

    // Plays the panel's part: it reports a click on menu entry 4, the quit entry. The lone -- ends
    // gdbus's options, and <0> is the event's data as a variant.
    trv::test::BackgroundProcess click({ "gdbus", "call", "--session", "-d", name, "-o", "/MenuBar", "-m",
                                           "com.canonical.dbusmenu.Event", "--", "4", "clicked", "<0>", "0" },
        home.root() / "click.out");
    EXPECT_EQ(daemon->wait(5s), 0) << daemon->err();
    EXPECT_NE(daemon->err().find("[info] трей: выход\n"), std::string::npos);
}

TEST_F(TrayDaemon, SwitchedOffMeansNoConnectionAtAll)
{
    trv::test::write_text(home.config() / "daemon.toml", "tray = false\n\n[viiper]\nauto_start = false\n");
    auto daemon = start_daemon();
    // Neither a registration nor an "unavailable" line may appear, so a disabled tray is not even
    // tried.
    EXPECT_EQ(daemon->err().find("трей"), std::string::npos) << daemon->err();
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(5s), 0);
}

// A plain TEST, because the fixture would set up a bus. A missing tray is logged as information
// and must not stop the start.
TEST(TrayDaemonWithoutBus, RunsOnWithoutATray)
{
    trv::test::TempHome home;
    auto port = std::to_string(trv::test::free_tcp_port(true));
    trv::test::DaemonProcess daemon({ "--headless", "--port", port }, home.root() / "out");
    ASSERT_TRUE(daemon.wait_for_output("torvaline работает в фоне", 10s)) << daemon.err();
    EXPECT_NE(daemon.err().find("[info] трей недоступен: "), std::string::npos) << daemon.err();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(5s), 0);
}

}  // namespace
