#include "fake_tools.hpp"

#include "bluetooth/actions.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

constexpr const char* k_address = "40:ed:98:1a:2b:3c";

// `tools` installs its scripts into `home` and keeps a reference to it, so `home` has to be
// declared first: it is then built before `tools` and destroyed after it.
struct BluetoothActions : testing::Test {
    test::TempHome home;
    test::FakeBluetoothTools tools { home };

    // Folds success or failure and its text into one string, so a single comparison catches a
    // right text with the wrong outcome.
    std::string run(const char* action, std::string_view address = k_address, Language lang = Language::English)
    {
        auto outcome = bluetooth_run_action(action, address, lang);
        return (outcome.ok() ? "ok: " + *outcome : "failed: " + outcome.error());
    }
};

}  // namespace

TEST_F(BluetoothActions, EachActionRunsItsCommandAndAnswersItsText)
{
    struct Case {
        const char* action;
        // Logged command lines in run order, joined by "|": a power cycle is two runs, hence
        // "power off|power on".
        const char* runs;
        const char* outcome;
    };
    const Case cases[] = {
        { "scan_off", "scan off", "ok: scanning stopped" },
        { "power_on", "power on", "ok: bluetooth is on" },
        { "power_off", "power off", "ok: bluetooth is off" },
        { "pair", "--timeout 25 pair 40:ed:98:1a:2b:3c", "ok: 40:ed:98:1a:2b:3c: paired" },
        { "connect", "--timeout 25 connect 40:ed:98:1a:2b:3c", "ok: 40:ed:98:1a:2b:3c: connected" },
        { "disconnect", "disconnect 40:ed:98:1a:2b:3c", "ok: 40:ed:98:1a:2b:3c: disconnected" },
        { "trust", "trust 40:ed:98:1a:2b:3c", "ok: 40:ed:98:1a:2b:3c: trusted" },
        { "untrust", "untrust 40:ed:98:1a:2b:3c", "ok: 40:ed:98:1a:2b:3c: no longer trusted" },
        { "remove", "remove 40:ed:98:1a:2b:3c", "ok: 40:ed:98:1a:2b:3c: removed" },
        { "info", "info 40:ed:98:1a:2b:3c", "ok: 40:ed:98:1a:2b:3c: done" },
        { "power_cycle", "power off|power on", "ok: bluetooth restarted" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Without this each case would also see the commands of the cases before it. On the first
        // pass there may be no log yet, which remove() reports by returning false, not by
        // throwing.
        std::filesystem::remove(tools.dir() / "bluetoothctl.log");
        EXPECT_EQ(run(c.action), c.outcome);
        std::string runs;
        for (const auto& line : tools.runs("bluetoothctl"))
            runs += (runs.empty() ? "" : "|") + line;
        EXPECT_EQ(runs, c.runs);
    }
    EXPECT_EQ(run("pair", k_address, Language::Russian), "ok: 40:ed:98:1a:2b:3c: спарено");
    // An adapter action needs no address, so an empty one is accepted here, while "connect"
    // refuses it.
    EXPECT_EQ(run("power_on", "", Language::Ukrainian), "ok: bluetooth увімкнено");
}

TEST_F(BluetoothActions, RefusalsRunNoTool)
{
    // Action names are case-sensitive: "scan" is known, "Scan" is not.
    EXPECT_EQ(run("Scan"), "failed: unknown action: Scan");
    EXPECT_EQ(run(""), "failed: unknown action: ");
    EXPECT_EQ(run("pair", "40:ED:98:1A:2B:3"), "failed: invalid device address");
    EXPECT_EQ(run("remove", "40-ED-98-1A-2B-3C"), "failed: invalid device address");
    EXPECT_EQ(run("connect", "", Language::Russian), "failed: неверный адрес устройства");
    // Both the action and the address are bad here; the reply shows that the action is judged
    // first.
    EXPECT_EQ(run("Scan", "", Language::Russian), "failed: неизвестное действие: Scan");
    // The log is not cleared in this test, so one check covers all the refusals above.
    EXPECT_TRUE(tools.runs("bluetoothctl").empty());
}

TEST_F(BluetoothActions, FailuresStopTheSequence)
{
    // The fake builds its key from the words of the command, so "power off" reads the power_off
    // answer. Exit code 1 fails the first half of the cycle, and "power on" must then not appear
    // in the log.
    tools.answer("bluetoothctl-power_off", "", "Failed to set power off: org.bluez.Error.Failed\n", 1);
    EXPECT_EQ(run("power_cycle"), "failed: Failed to set power off: org.bluez.Error.Failed");
    EXPECT_EQ(tools.runs("bluetoothctl"), (std::vector<std::string> { "power off" }));

    std::filesystem::remove(tools.dir() / "bluetoothctl.log");
    // Both streams carry text; the reply must come from stderr, without its line break.
    tools.answer("bluetoothctl-connect", "Attempting to connect\n", "Failed to connect: org.bluez.Error.Failed\n", 1);
    EXPECT_EQ(run("connect"), "failed: Failed to connect: org.bluez.Error.Failed");
}

TEST_F(BluetoothActions, PairConnectGoesOnWhenTheDeviceIsAlreadyPaired)
{
    // Pairing fails, so the action asks "info" whether the device is paired after all. "Paired:
    // yes" lets it go on to trust and connect.
    tools.answer("bluetoothctl-pair", "Attempting to pair with 40:ED:98:1A:2B:3C\n",
        "Failed to pair: org.bluez.Error.AlreadyExists\n", 1);
    tools.answer("bluetoothctl-info", "Device 40:ED:98:1A:2B:3C (public)\n\tPaired: yes\n");
    tools.answer("bluetoothctl-trust", "", "Failed to set trusted\n", 1);  // ignored
    EXPECT_EQ(run("pair_connect"), "ok: 40:ed:98:1a:2b:3c: connected");
    EXPECT_EQ(tools.runs("bluetoothctl"),
        (std::vector<std::string> { "--timeout 25 pair 40:ed:98:1a:2b:3c", "info 40:ed:98:1a:2b:3c",
            "trust 40:ed:98:1a:2b:3c", "--timeout 25 connect 40:ed:98:1a:2b:3c" }));

    std::filesystem::remove(tools.dir() / "bluetoothctl.log");
    // The failing pair answer is still in force. With "Paired: no" the pairing error is what gets
    // reported, and the sequence ends after two runs, pair and info.
    tools.answer("bluetoothctl-info", "Device 40:ED:98:1A:2B:3C (public)\n\tPaired: no\n");
    EXPECT_EQ(run("pair_connect"), "failed: Failed to pair: org.bluez.Error.AlreadyExists");
    EXPECT_EQ(tools.runs("bluetoothctl").size(), 2u);
}

TEST_F(BluetoothActions, ScanStartsTheToolWithoutWaiting)
{
    // The delay is longer than the 2 s bound checked below, so an action that waited for the tool
    // to end would fail the test.
    tools.delay("bluetoothctl-scan_on", 3);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run("scan", "ignored"), "ok: scanning for devices");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // The tool runs on its own after the action has answered, so its log line may come later;
    // reading the log at once would be a race.
    EXPECT_TRUE(test::eventually([&] { return !tools.runs("bluetoothctl").empty(); }));
    EXPECT_EQ(tools.runs("bluetoothctl"), (std::vector<std::string> { "--timeout 12 scan on" }));

    ::setenv("PATH", home.bin().c_str(), 1);
    // PATH now holds only the fake directory, so with the fake gone no installed bluetoothctl can
    // be found either. A failure to start is still reported, though a started scan is not waited
    // for.
    std::filesystem::remove(home.bin() / "bluetoothctl");
    EXPECT_EQ(run("scan"), "failed: bluetoothctl: No such file or directory (os error 2)");
}
