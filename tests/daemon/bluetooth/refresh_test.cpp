/*
 * Runs bluetooth_refresh against fake bluetoothctl and upower tools and checks the one status
 * record it returns. A refresh first feeds a listing script, which gives the adapter and the
 * device lines, then a second script with one info request per listed device. upower is asked
 * last, for a connected device that reported no battery itself. The upower path cache belongs to
 * the caller and carries over from one refresh to the next, so the order of calls within a test
 * matters. The comparator that gives the display order is also tested alone.
 */
#include "fake_tools.hpp"

#include "bluetooth/refresh.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

// The devices are listed in an order that differs from the expected one, so the sort has to do
// real work. Device 44 has no name here and gets one only from the details.
constexpr const char* k_listing = "Controller 00:1A:7D:DA:71:13 (public)\n"
                                  "\tPowered: yes\n"
                                  "\tDiscovering: no\n"
                                  "Device 40:ED:98:1A:2B:3C My Buds\n"
                                  "Device 11:11:11:11:11:11 beta\n"
                                  "Device 22:22:22:22:22:22 Alpha\n"
                                  "Device 33:33:33:33:33:33 zeta\n"
                                  "Device 44:44:44:44:44:44\n"
                                  "Device 55:55:55:55:55:55 blocked\n";

// The blocks put the devices into different sort groups: Buds and zeta are connected, Alpha is
// paired, beta and Ghost have only a signal, and the last is blocked. The alias "Buds Pro" wins
// over "My Buds" from the listing. Only zeta is connected without a battery line, which is what
// sends the refresh to upower.
constexpr const char* k_details = "Device 40:ED:98:1A:2B:3C (public)\n"
                                  "\tAlias: Buds Pro\n\tPaired: yes\n\tConnected: yes\n\tBattery Percentage: 0x5a (90)\n"
                                  "Device 11:11:11:11:11:11 (random)\n\tRSSI: -67\n"
                                  "Device 22:22:22:22:22:22 (public)\n\tPaired: yes\n\tTrusted: yes\n"
                                  "Device 33:33:33:33:33:33 (public)\n\tConnected: yes\n\tIcon: input-mouse\n"
                                  "Device 44:44:44:44:44:44 (public)\n\tName: Ghost\n\tRSSI: -90\n"
                                  "Device 55:55:55:55:55:55 (public)\n\tBlocked: yes\n\tRSSI: -50\n";

// tools is built from home, so home must stay declared before it. googletest makes a new fixture
// for each test, so the upower cache starts empty in each one and lasts through all refreshes
// inside it.
struct BluetoothRefresh : testing::Test {
    test::TempHome home;
    test::FakeBluetoothTools tools { home };
    UpowerDeviceCache upower;

    // Reduces the record to its names, so one comparison checks both which devices are there and
    // their order.
    std::vector<std::string> names(const BluetoothStatus& status)
    {
        std::vector<std::string> out;
        for (const auto& device : status.devices)
            out.push_back(device.name);
        return out;
    }
};

}  // namespace

TEST_F(BluetoothRefresh, ReadsAdapterDevicesAndBatteriesInDisplayOrder)
{
    tools.answer("script-show", k_listing);
    tools.answer("script-info", k_details);
    // A device is matched by the end of its path, where the address is written with underscores.
    // The DisplayDevice entry carries no address and must match nothing.
    tools.answer("upower-e", "/org/freedesktop/UPower/devices/DisplayDevice\n"
                             "/org/freedesktop/UPower/devices/mouse_dev_33_33_33_33_33_33\n");
    tools.answer("upower-i", "  model: zeta\n  percentage:          150%\n");

    auto status = bluetooth_refresh(upower, Language::English);
    EXPECT_TRUE(status.available);
    EXPECT_TRUE(status.powered);
    EXPECT_FALSE(status.discovering);
    EXPECT_EQ(status.adapter, "00:1A:7D:DA:71:13");
    EXPECT_EQ(status.error, "");
    // Connected, then paired, then available, then by lower-case name.
    EXPECT_EQ(names(status), (std::vector<std::string> { "Buds Pro", "zeta", "Alpha", "beta", "Ghost", "blocked" }));

    // The indexes below rely on the order just checked: 0 is Buds, 1 zeta, 2 Alpha, 3 beta, 4
    // Ghost, 5 blocked.
    const auto& buds = status.devices[0];
    EXPECT_EQ(buds.address, "40:ED:98:1A:2B:3C");
    EXPECT_EQ(buds.battery, 90);
    const auto& zeta = status.devices[1];
    EXPECT_EQ(zeta.icon, "input-mouse");
    EXPECT_EQ(zeta.battery, 150);  // upower's reading is not capped
    EXPECT_TRUE(zeta.available);
    EXPECT_TRUE(status.devices[3].available);  // not connected, but a signal strength is known
    EXPECT_EQ(status.devices[3].rssi, -67);
    EXPECT_FALSE(status.devices[5].available);  // blocked, whatever its signal

    // Two runs of bluetoothctl, each closed by "--" in the record. The info lines follow the
    // listing order, since sorting needs the details and can only come afterwards.
    EXPECT_EQ(tools.script_input(), "show\ndevices\nquit\n--\n"
                                    "info 40:ED:98:1A:2B:3C\ninfo 11:11:11:11:11:11\ninfo 22:22:22:22:22:22\n"
                                    "info 33:33:33:33:33:33\ninfo 44:44:44:44:44:44\ninfo 55:55:55:55:55:55\nquit\n--\n");
    // One list and one reading: Buds already has 90 from bluetoothctl, and the other four are not
    // connected, so none of them is looked up.
    EXPECT_EQ(tools.runs("upower"), (std::vector<std::string> { "-e", "-i /org/freedesktop/UPower/devices/mouse_dev_33_33_33_33_33_33" }));

    // The path list is fresh for a minute: the next refresh asks only for the reading.
    (void)bluetooth_refresh(upower, Language::English);
    // Two runs from the first refresh plus one "-i" now make three.
    EXPECT_EQ(tools.runs("upower").size(), 3u);
    EXPECT_EQ(tools.runs("upower").back(), "-i /org/freedesktop/UPower/devices/mouse_dev_33_33_33_33_33_33");
    // A device missing from the cached list makes it read again.
    tools.answer("upower-e", "/org/freedesktop/UPower/devices/DisplayDevice\n");
    // The cache key is "dev_" and the address with underscores. With the key gone zeta is unknown
    // again, and the new list does not have it either, so the last run is "-e" and no reading
    // follows.
    upower.paths.erase("dev_33_33_33_33_33_33");
    EXPECT_EQ(bluetooth_refresh(upower, Language::English).devices[1].battery, std::nullopt);
    EXPECT_EQ(tools.runs("upower").back(), "-e");
}

// A refresh has no separate error result: whatever goes wrong must be readable from the returned
// record. The error text is filled when the listing run fails without output, but a failed device
// query leaves it empty.
TEST_F(BluetoothRefresh, FailuresEndUpInTheRecord)
{
    struct Case {
        const char* name;
        std::string listing_out, listing_err;
        int listing_code;
        std::string details_out;
        int details_code;
        bool available;
        bool powered;
        std::string error;
        std::vector<std::string> names;
    };
    // Output outranks the exit code: the third row exits with 1 and still yields an adapter and a
    // device. Without a controller line the devices are dropped, although "Powered: yes" is still
    // taken over. In the last row the details fail, so the listed names stay with default flags,
    // and a device listed twice appears twice.
    const Case cases[] = {
        { "adapter query fails", "", "No default controller available\n", 1, "", 0, false, false, "No default controller available", {} },
        { "listing without controller", "Powered: yes\nDevice 40:ED:98:1A:2B:3C Buds\n", "", 0, "", 0, false, true, "", {} },
        { "listing of a failed run is read", "Controller AA (public)\nDevice 40:ED:98:1A:2B:3C Buds\n", "", 1, "", 0, true, false, "", { "Buds" } },
        { "device query fails", "Controller AA\nDevice 40:ED:98:1A:2B:3C Buds\nDevice 40:ED:98:1A:2B:3C Buds\n", "", 0,
            "", 1, true, false, "", { "Buds", "Buds" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools.answer("script-show", c.listing_out, c.listing_err, c.listing_code);
        tools.answer("script-info", c.details_out, "", c.details_code);
        auto status = bluetooth_refresh(upower, Language::English);
        EXPECT_EQ(status.available, c.available);
        EXPECT_EQ(status.powered, c.powered);
        EXPECT_EQ(status.error, c.error);
        EXPECT_EQ(names(status), c.names);
        // Nothing may be made up for a device without details, so its flags stay false and its
        // signal strength unknown.
        for (const auto& device : status.devices) {
            EXPECT_FALSE(device.paired || device.connected || device.available);
            EXPECT_EQ(device.rssi, std::nullopt);
        }
    }

    ::setenv("PATH", home.bin().c_str(), 1);
    // PATH has just been narrowed to the fake directory. Otherwise an installed bluetoothctl could
    // be found once the fake one is gone.
    std::filesystem::remove(home.bin() / "bluetoothctl");
    auto none = bluetooth_refresh(upower, Language::English);
    EXPECT_FALSE(none.available);
    // A missing tool reads as "no Bluetooth here": unlike the failing query in the first row, it
    // leaves no error text.
    EXPECT_EQ(none.error, "");
}

// Each object sets only the fields it needs; the others keep their defaults, so each pair differs
// in one sort key at a time or, for the first pair, lets a flag compete with the name.
TEST(BluetoothDeviceOrder, ComparesFlagsThenLowerCaseNames)
{
    // "zeta" would lose to "Alpha" by name, so only the connected flag can put it first.
    BluetoothDevice connected_zeta { .name = "zeta", .connected = true };
    BluetoothDevice paired_alpha { .name = "Alpha", .paired = true };
    BluetoothDevice beta { .name = "beta" };
    BluetoothDevice alpha { .name = "Alpha" };
    BluetoothDevice cyrillic { .name = "Яблоко" };
    BluetoothDevice cyrillic_lower { .name = "яблоко2" };
    EXPECT_TRUE(bluetooth_device_order(connected_zeta, paired_alpha));
    EXPECT_FALSE(bluetooth_device_order(paired_alpha, connected_zeta));
    EXPECT_TRUE(bluetooth_device_order(alpha, beta));
    EXPECT_FALSE(bluetooth_device_order(beta, alpha));
    EXPECT_TRUE(bluetooth_device_order(cyrillic, cyrillic_lower));  // a prefix comes first, case ignored
    // A comparator for the standard sorts must say false for equal elements; answering true here
    // would be undefined behaviour in a sort.
    EXPECT_FALSE(bluetooth_device_order(alpha, alpha));
}
