// The runners against the real bluez and upower tools, with the system bus pointed at a private bus that
// has neither bluetoothd nor upowerd on it, or at nothing at all.
#include "test_support.hpp"

#include "bluetooth/refresh.hpp"
#include "bluetooth/runner.hpp"
#include "trv/process.hpp"

#include <csignal>
#include <gtest/gtest.h>

using namespace trv;
using namespace std::chrono_literals;

namespace {

struct RealBluetoothTools : testing::Test {
    test::TempHome home;
    std::optional<std::string> saved_bus;
    pid_t bus_pid = -1;

    void SetUp() override
    {
        if (!command_exists("bluetoothctl") || !command_exists("upower") || !command_exists("dbus-daemon"))
            GTEST_SKIP() << "bluez, upower or dbus-daemon is not installed";
        std::signal(SIGPIPE, SIG_IGN);
        if (const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
            saved_bus = bus;
    }
    void TearDown() override
    {
        if (bus_pid > 0)
            ::kill(bus_pid, SIGTERM);
        if (saved_bus)
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_bus->c_str(), 1);
        else
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    void start_private_bus()
    {
        std::string address = "unix:path=" + (home.root() / "system_bus").string();
        auto pid = run_capture("dbus-daemon", { "--session", "--fork", "--address=" + address, "--print-pid=1" });
        ASSERT_TRUE(pid.ok()) << pid.error();
        bus_pid = static_cast<pid_t>(std::stol(*pid));
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
};

}  // namespace

TEST_F(RealBluetoothTools, WaitingForBluetoothdEndsAtTheDeadline)
{
    start_private_bus();
    UpowerDeviceCache upower;
    auto started = std::chrono::steady_clock::now();
    auto status = bluetooth_refresh(upower, Language::Russian);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.error, "bluetoothctl не ответил");
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 5s);

    started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_upower({ "-e" }), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(RealBluetoothTools, WithoutASystemBusBluetoothctlAbortsAtOnce)
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (home.root() / "no_bus").string()).c_str(), 1);
    UpowerDeviceCache upower;
    auto started = std::chrono::steady_clock::now();
    // The script run printed "Waiting to connect to bluetoothd..." before it aborted: that output is read,
    // and it names no adapter.
    auto status = bluetooth_refresh(upower, Language::English);
    auto command = run_bluetoothctl(Language::English, { "power", "on" });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.error, "");
    ASSERT_FALSE(command.ok());
    EXPECT_NE(command.error(), "bluetoothctl did not answer");
    EXPECT_FALSE(command.error().empty());
}
