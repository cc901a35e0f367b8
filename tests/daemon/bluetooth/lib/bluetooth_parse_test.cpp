/*
 * Feeds literal bluetoothctl and upower output to the text parsers and checks which lines they
 * accept, trim, merge or drop. Adapter listings give a controller, flags and devices; info output
 * is first cut into a block per address, and such blocks have the trimmed "Key: value" form that
 * the details parser is given here. Repeated keys follow different rules: in listings and details
 * a later value replaces an earlier one, while for upower the first percentage line decides.
 * Malformed numbers must give no value, not zero. The tests run no tool and share only the
 * constant listing.
 */
#include "bluetooth/lib/bluetooth_parse.hpp"
#include "trv/text.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

// What "show" then "devices" prints on a machine with one adapter (trimmed to the lines that matter,
// plus the prompt echo bluetoothctl writes in script mode).
constexpr std::string_view k_listing = "Controller 00:1A:7D:DA:71:13 (public)\n"
                                       "\tName: desk\n"
                                       "\tPowered: yes\n"
                                       "\tDiscovering: no\r\n"
                                       "[bluetooth]# devices\n"
                                       "Device 40:ED:98:1A:2B:3C My Buds\n"
                                       "Device 11:22:33:44:55:66\n"
                                       "Device 11:22:33:44:55:6 short\n"
                                       "Device 11:22:33:44:55:6G letter\n"
                                       "Device aa:bb:cc:dd:ee:ff   spaced  name  \n"
                                       "Device 40:ED:98:1A:2B:3C My Buds";

}  // namespace

// The listing mixes real lines with noise: a prompt echo, a carriage return, and a last line
// without a line break that must still count.
TEST(BluetoothParse, AdapterListingReadsControllerFlagsAndValidDevices)
{
    auto listing = parse_adapter_listing(k_listing);
    EXPECT_EQ(listing.controller, "00:1A:7D:DA:71:13");
    EXPECT_TRUE(listing.powered);
    EXPECT_FALSE(listing.discovering);
    // Six lines start with "Device "; the address that is one digit short and the one ending in G
    // are dropped, which leaves four.
    ASSERT_EQ(listing.devices.size(), 4u);
    EXPECT_EQ(listing.devices[0].address, "40:ED:98:1A:2B:3C");
    EXPECT_EQ(listing.devices[0].name, "My Buds");
    EXPECT_EQ(listing.devices[1].name, "");  // an address alone: the name comes from the details, if at all
    EXPECT_EQ(listing.devices[2].address, "aa:bb:cc:dd:ee:ff");
    // Spaces around the name are trimmed, but the double space inside it is kept.
    EXPECT_EQ(listing.devices[2].name, "spaced  name");
    EXPECT_EQ(listing.devices[3].address, listing.devices[0].address);  // duplicates stay

    // Later lines win: BB replaces AA, and "Powered: no" overrides the "yes" before it. The value
    // YES is read without regard to case.
    auto later = parse_adapter_listing("Controller AA\nController BB x\nController\nPowered: yes\nPowered: no\nDiscovering: YES\n");
    EXPECT_EQ(later.controller, "BB");  // a trimmed bare "Controller" does not start with "Controller "
    EXPECT_FALSE(later.powered);
    EXPECT_TRUE(later.discovering);
    // The no-break space counts as white space, so the address is still the first word after the
    // keyword.
    EXPECT_EQ(parse_adapter_listing("Controller  \xC2\xA0 00:11 x\n").controller, "00:11");
    EXPECT_EQ(parse_adapter_listing("").controller, "");
}

TEST(BluetoothParse, AddressesAndYesValues)
{
    for (auto good : { "00:1A:7D:DA:71:13", "aa:bb:cc:dd:ee:ff" }) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(is_bluetooth_address(good));
    }
    // The last five have the right length of 17 characters, so a length check alone would let them
    // through: dashes for colons, a non-hex letter, a leading space, shifted colons and a plus
    // sign.
    for (auto bad : { "", "00:1A:7D:DA:71:1", "00:1A:7D:DA:71:133", "00-1A-7D-DA-71-13", "00:1A:7D:DA:71:1G",
             " 0:1A:7D:DA:71:13", "001A:7D:DA:71:13:", "+0:1A:7D:DA:71:13" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_bluetooth_address(bad));
    }
    // Case and outer spaces are ignored, but the whole word must match; a prefix such as "y" is
    // not enough.
    EXPECT_TRUE(is_yes(" Yes "));
    EXPECT_TRUE(is_yes("YES"));
    EXPECT_FALSE(is_yes("yes!"));
    EXPECT_FALSE(is_yes("y"));
    EXPECT_FALSE(is_yes("no"));
}

TEST(BluetoothParse, InfoOutputIsCutIntoOneBlockPerNewAddress)
{
    constexpr std::string_view output = "[bluetooth]# info 40:ED:98:1A:2B:3C\n"
                                        "Device 40:ED:98:1A:2B:3C (public)\n"
                                        "\tName: Buds\n"
                                        "Device 11:22:33:44:55:66 (random)\n"
                                        "\tPaired: yes\n"
                                        "Device 40:ED:98:1A:2B:3C (public)\n"
                                        "\tConnected: yes\n";
    // The echoed "info" line stands before the first device header, so it belongs to no block and
    // is dropped.
    auto blocks = split_device_blocks(output);
    ASSERT_EQ(blocks.size(), 2u);
    // The third header repeats a known address and does not reopen its block, so "Connected: yes"
    // ends up in the block of 11:22:33:44:55:66 and not here.
    EXPECT_EQ(blocks["40:ED:98:1A:2B:3C"], "Name: Buds\n");
    // A repeated "Device" line is an ordinary line of the current block.
    EXPECT_EQ(blocks["11:22:33:44:55:66"], "Paired: yes\nDevice 40:ED:98:1A:2B:3C (public)\nConnected: yes\n");
    // "1:2" is no valid address, so no block is ever opened and the lines have nowhere to go.
    EXPECT_TRUE(split_device_blocks("Name: x\nDevice 1:2\n").empty());
}

TEST(BluetoothParse, DeviceDetailsTakeTheLastValueOfEachKey)
{
    // The alias takes the place of the name, and the empty "Alias:" after it must not erase "My
    // Buds". The battery value is the decimal number in brackets, 90, not the hex one. The line
    // without a colon is skipped.
    auto details = parse_device_details("Name: Buds\nAlias: My Buds\nAlias:\nIcon: audio-headset\nPaired: yes\n"
                                        "Trusted: no\nBlocked: no\nConnected: yes\nRSSI: -67\n"
                                        "Battery Percentage: 0x5a (90)\nno colon here\nname: lower\n");
    EXPECT_EQ(details.name, "My Buds");
    EXPECT_EQ(details.icon, "audio-headset");
    EXPECT_TRUE(details.paired);
    EXPECT_FALSE(details.trusted);
    EXPECT_TRUE(details.connected);
    EXPECT_EQ(details.rssi, -67);
    EXPECT_EQ(details.battery, 90);

    struct Case {
        const char* name;
        const char* rssi;
        std::optional<int32_t> expected;
    };
    // The reading must be one whole signed 32-bit decimal with at most one sign: -2147483648 fits,
    // and one lower gives no value instead of wrapping. The bracketed form that works for the
    // battery is refused here.
    const Case rssi_cases[] = {
        { "negative", "-67", -67 },
        { "plus sign", "+5", 5 },
        { "lowest", "-2147483648", INT32_MIN },
        { "too low", "-2147483649", std::nullopt },
        { "too high", "2147483648", std::nullopt },
        { "hex with decimal", "0xffffffbd (-67)", std::nullopt },
        { "lone sign", "-", std::nullopt },
        { "two signs", "+-5", std::nullopt },
        { "sign then plus", "-+5", std::nullopt },
    };
    for (const auto& c : rssi_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_device_details(std::string("RSSI: ") + c.rssi).rssi, c.expected);
    }
    // An unreadable later line clears an earlier reading.
    EXPECT_EQ(parse_device_details("RSSI: -40\nRSSI: x\n").rssi, std::nullopt);
}

TEST(BluetoothParse, BatteryReadings)
{
    struct Case {
        const char* value;
        std::optional<uint8_t> bluetoothctl;  // capped at 100
        std::optional<uint8_t> upower;        // not capped
    };
    // For bluetoothctl a bracketed number is used instead of the rest: "0xff (255)" gives 255,
    // capped to 100. "(300) 80%" gives nothing, as 300 does not fit in 8 bits and the 80 is not
    // tried instead. Brackets in the wrong order do not help either. Without brackets both parsers
    // allow a plus sign and trailing percent signs, so "+77%%" is 77, but no fraction and no space
    // before the sign.
    const Case cases[] = {
        { "0x5a (90)", 90, std::nullopt },
        { "120%", 100, 120 },
        { "150%", 100, 150 },
        { "0x5a", std::nullopt, std::nullopt },
        { "0x5a (abc)", std::nullopt, std::nullopt },
        { "0xff (255)", 100, std::nullopt },
        { "( 42 )", 42, std::nullopt },
        { "(300) 80%", std::nullopt, std::nullopt },
        { ") 70% (", std::nullopt, std::nullopt },
        { "+77%%", 77, 77 },
        { "256", std::nullopt, std::nullopt },
        { "85.5%", std::nullopt, std::nullopt },
        { "%", std::nullopt, std::nullopt },
        { "+", std::nullopt, std::nullopt },
        { "-5", std::nullopt, std::nullopt },
        { "5 %", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_battery_percentage(c.value), c.bluetoothctl);
        // The same text is wrapped in a upower line, so one table shows where the two parsers
        // differ: 120% is capped to 100 above but stays 120 here.
        EXPECT_EQ(parse_upower_percentage(std::string("  percentage:   ") + c.value + "\n"), c.upower);
    }
}

TEST(BluetoothParse, PairedLineInInfoOutput)
{
    EXPECT_TRUE(info_says_paired("Device 40:ED:98:1A:2B:3C\n\tPaired: YES\r\n"));
    // "Bonded: yes" must not be taken for the paired flag, and the next check shows that "Paired:"
    // has to begin the trimmed line.
    EXPECT_FALSE(info_says_paired("\tPaired: no\n\tBonded: yes\n"));
    EXPECT_FALSE(info_says_paired("\tNot Paired: yes\n"));
    EXPECT_FALSE(info_says_paired(""));
}

TEST(BluetoothParse, UpowerDevicePathsAndPercentage)
{
    // The key is built from the address in the same form as the tail of a upower path, so a device
    // can be looked up in the map below.
    EXPECT_EQ(upower_device_key("40:ED:98:1A:2B:3C"), "dev_40_ED_98_1A_2B_3C");
    auto paths = parse_upower_devices("/org/freedesktop/UPower/devices/line_power_AC\n"
                                      "  /org/freedesktop/UPower/devices/headset_dev_40_ED_98_1A_2B_3C  \n"
                                      "/org/freedesktop/UPower/devices/mouse_dev_11_22dev_x\n"
                                      "/org/freedesktop/UPower/devices/keyboard_dev_11_22\n"
                                      "/org/freedesktop/UPower/devices/DisplayDevice\n");
    // Three of the five paths contain "dev_", and two of those share the key dev_11_22, so two
    // entries remain.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths["dev_40_ED_98_1A_2B_3C"], "/org/freedesktop/UPower/devices/headset_dev_40_ED_98_1A_2B_3C");
    // The key ends at a second "dev_"; a later line with the same key replaces the earlier one.
    EXPECT_EQ(paths["dev_11_22"], "/org/freedesktop/UPower/devices/keyboard_dev_11_22");

    // Only the first "percentage:" line counts.
    EXPECT_EQ(parse_upower_percentage("  native-path: x\n  percentage:          80%\n  percentage: 10%\n"), 80);
    // The first percentage line decides even when it can't be read; the 10% below it is not a
    // fallback.
    EXPECT_EQ(parse_upower_percentage("  percentage: n/a\n  percentage: 10%\n"), std::nullopt);
    EXPECT_EQ(parse_upower_percentage("  Percentage: 10%\n"), std::nullopt);
}

TEST(TextLower, MapsEachCharacterToItsLowerCase)
{
    EXPECT_EQ(unicode_lower("ZeTA"), "zeta");
    EXPECT_EQ(unicode_lower("Наушники ÉÀ"), "наушники éà");
    // A byte that is not valid UTF-8 passes through unchanged while the letters around it are
    // still mapped. The literal is split because B is a hex digit and would otherwise be read as
    // part of the escape.
    EXPECT_EQ(unicode_lower("A\xFF" "B"), "a\xFF" "b");
}
