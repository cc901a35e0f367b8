// The bluetooth page without a window: the refresh rule on an injected clock, the row buttons per device
// state, a frame's clicks (confirmation, optimistic edit, action in flight) and the display texts.
#include "bluetooth/page/bluetooth_model.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

using namespace std::chrono_literals;

// A fixed instant makes the ages exact, and the 1000 s offset lets a case step 10 s back without
// going before the clock's epoch.
const BluetoothClock::time_point k_t0 = BluetoothClock::time_point() + 1000s;

TEST(BluetoothPageModel, StatusReadIsDueByTheRefreshRule)
{
    struct Case {
        const char* name;
        BluetoothRefreshState state;
        BluetoothClock::duration since;
        bool due;
    };
    // Each state gives, in order, the last arrival, whether a status is loaded, whether a read
    // runs and whether an action is in flight. The last two block a read whatever the age, even
    // when nothing is loaded. Otherwise an unloaded state is due at once, and a loaded one only
    // when older than 2 s: 2000 ms is not yet due, 2100 ms is. A negative age counts as fresh.
    const Case cases[] = {
        { "first visit", {}, 0s, true },
        { "2.0 s old", { k_t0, true, false, false }, 2000ms, false },
        { "2.1 s old", { k_t0, true, false, false }, 2100ms, true },
        { "an action in flight, 5 s old", { k_t0, true, false, true }, 5s, false },
        { "an action in flight, nothing loaded", { std::nullopt, false, false, true }, 0s, false },
        { "a read runs", { std::nullopt, false, true, false }, 0s, false },
        { "refresh clicked (loaded reset)", { k_t0, false, false, false }, 100ms, true },
        { "clock behind the last arrival", { k_t0, true, false, false }, -10s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bluetooth_status_due(c.state, k_t0 + c.since), c.due);
    }
}

TEST(BluetoothPageModel, OneReadAtATime)
{
    BluetoothRefreshState state;
    ASSERT_TRUE(bluetooth_status_due(state, k_t0));
    // The rule only reads the state and does not mark a read as started, so whoever starts the job
    // has to set this flag before the next frame asks again.
    state.refreshing = true;  // what the page sets when it starts the job
    EXPECT_FALSE(bluetooth_status_due(state, k_t0 + 10ms)) << "the next frame starts none";
    // Time alone does not lift the block: a slow read must not be joined by a second one.
    EXPECT_FALSE(bluetooth_status_due(state, k_t0 + 30s));
}

// Writes each button as "label:action", or as the bare label when it has no action, so the tables
// below also prove which buttons start nothing by themselves.
std::vector<std::string> labels(const std::vector<PageButton>& buttons)
{
    std::vector<std::string> out;
    for (const PageButton& button : buttons)
        out.push_back(std::string(button.ru) + (button.action.empty() ? "" : ":" + std::string(button.action)));
    return out;
}

TEST(BluetoothPageModel, RowButtonsPerDeviceState)
{
    struct Case {
        const char* name;
        BluetoothDevice device;
        bool confirming;
        std::vector<std::string> buttons;  // rightmost first
    };
    // The plain "удалить" carries no action, because it only asks for confirmation; "remove"
    // appears solely on the confirming button. Confirmation replaces the usual buttons even for a
    // connected device. A blocked device offers nothing but removal, and a device that is not yet
    // paired gets pair_connect where a paired one gets connect.
    const Case cases[] = {
        { "confirming removal", { .connected = true }, true, { "точно удалить:remove", "отмена" } },
        { "connected and untrusted: no trust", { .paired = true, .connected = true }, false, { "отключить:disconnect", "удалить" } },
        { "blocked", { .paired = true, .blocked = true }, false, { "удалить" } },
        { "paired, untrusted", { .paired = true }, false, { "подключить:connect", "удалить", "доверять:trust" } },
        { "new device", {}, false, { "подключить:pair_connect", "удалить", "доверять:trust" } },
        { "paired and trusted", { .paired = true, .trusted = true }, false, { "подключить:connect", "удалить" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labels(device_row_buttons(c.device, c.confirming)), c.buttons);
    }
    // `auto` copies the button out of the temporary vector; a reference would dangle after this
    // statement. The front element is the rightmost button.
    auto connect = device_row_buttons({}, false).front();
    EXPECT_TRUE(connect.filled);
    EXPECT_TRUE(device_row_buttons({}, true).front().filled) << "точно удалить is filled";
    EXPECT_FALSE(device_row_buttons({}, true).back().filled);
}

// The adapter flags other than `available` and all the device flags start false, so a flag that is
// true after an edit was set by that edit.
BluetoothStatus two_devices()
{
    return { .available = true,
        .devices = { { .address = "AA:AA:AA:AA:AA:AA", .name = "Head" }, { .address = "BB:BB:BB:BB:BB:BB", .name = "Pad" } } };
}

TEST(BluetoothPageModel, OptimisticEditPerAction)
{
    struct Expect {
        bool powered, discovering;
        bool paired, connected, trusted;  // of the first device
        size_t devices;
    };
    struct Case {
        const char* name;
        std::string action;
        std::string address;
        BluetoothStatus before;
        Expect after;
    };
    BluetoothStatus scanning = two_devices();
    scanning.powered = scanning.discovering = true;
    BluetoothStatus connected = two_devices();
    connected.devices[0].connected = true;
    const std::string a = "AA:AA:AA:AA:AA:AA";
    // Some edits touch more than the flag they are named after: "scan" starts from an adapter that
    // is off and must also show it powered, "power_off" must also end discovery, and
    // "pair_connect" sets paired, connected and trusted together. "scan_off" leaves the power on.
    // An address that matches no device must neither change a device nor add one.
    const Case cases[] = {
        { "scan", "scan", "", two_devices(), { true, true, false, false, false, 2 } },
        { "scan_off", "scan_off", "", scanning, { true, false, false, false, false, 2 } },
        { "power_on", "power_on", "", two_devices(), { true, false, false, false, false, 2 } },
        { "power_off", "power_off", "", scanning, { false, false, false, false, false, 2 } },
        { "connect", "connect", a, two_devices(), { false, false, false, true, false, 2 } },
        { "pair_connect", "pair_connect", a, two_devices(), { false, false, true, true, true, 2 } },
        { "disconnect", "disconnect", a, connected, { false, false, false, false, false, 2 } },
        { "trust", "trust", a, two_devices(), { false, false, false, false, true, 2 } },
        { "remove", "remove", a, two_devices(), { false, false, false, false, false, 1 } },
        { "unknown address changes nothing", "connect", "CC:CC:CC:CC:CC:CC", two_devices(), { false, false, false, false, false, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edit works in place, so it is given a copy and the table stays constant.
        BluetoothStatus status = c.before;
        apply_optimistic_edit(status, c.action, c.address);
        EXPECT_EQ(status.powered, c.after.powered);
        EXPECT_EQ(status.discovering, c.after.discovering);
        // A hard stop on a wrong count, since front() and back() below need a device to exist.
        ASSERT_EQ(status.devices.size(), c.after.devices);
        const BluetoothDevice& first = status.devices.front();
        // Once the first device is removed, front() is the other one, so the expected flags would
        // describe the wrong device; its name is checked instead.
        if (c.action == "remove") {
            EXPECT_EQ(first.name, "Pad");
            continue;
        }
        EXPECT_EQ(first.paired, c.after.paired);
        EXPECT_EQ(first.connected, c.after.connected);
        EXPECT_EQ(first.trusted, c.after.trusted);
        EXPECT_FALSE(status.devices.back().connected) << "the other device is untouched";
    }
}

TEST(BluetoothPageModel, RemoveAsksThenCancelsOrRemoves)
{
    const std::string a = "AA:AA:AA:AA:AA:AA";
    std::optional<BluetoothStatus> status = two_devices();
    std::optional<std::string> confirm;
    std::optional<BluetoothPending> pending;

    // The wrapped value is what the confirmation becomes: an address asks about that device, an
    // empty optional cancels. Neither starts a job, so the call returns false.
    EXPECT_FALSE(apply_bluetooth_request({ .confirm = std::optional<std::string>(a) }, status, confirm, pending));
    EXPECT_EQ(confirm, a);
    EXPECT_FALSE(apply_bluetooth_request({ .confirm = std::optional<std::string>() }, status, confirm, pending));
    EXPECT_FALSE(confirm) << "cancel";
    EXPECT_EQ(status->devices.size(), 2u);
    EXPECT_FALSE(pending) << "no job";

    apply_bluetooth_request({ .confirm = std::optional<std::string>(a) }, status, confirm, pending);
    // An action makes the call return true, and the device leaves the list at once, without
    // waiting for the tool. The open question has to go too, or it would still name a device that
    // is no longer listed.
    EXPECT_TRUE(apply_bluetooth_request({ .action = BluetoothPending { "remove", a } }, status, confirm, pending));
    EXPECT_FALSE(confirm) << "cleared in the same frame";
    ASSERT_EQ(status->devices.size(), 1u);
    EXPECT_EQ(status->devices[0].name, "Pad");
    EXPECT_EQ(pending, (BluetoothPending { "remove", a }));

    EXPECT_TRUE(apply_bluetooth_request({ .action = BluetoothPending { "scan", "" } }, status, confirm, pending));
    EXPECT_EQ(pending, (BluetoothPending { "scan", "" })) << "a later action replaces the pending one";

    std::optional<BluetoothStatus> none;
    // Without a status the action is still accepted, but the edit must not invent a status to work
    // on.
    EXPECT_TRUE(apply_bluetooth_request({ .action = BluetoothPending { "power_on", "" } }, none, confirm, pending));
    EXPECT_FALSE(none) << "nothing to edit before the first status";
}

TEST(BluetoothPageModel, AdapterButtons)
{
    // Scanning is offered, and highlighted, even while the adapter is off, which fits the
    // optimistic edit for "scan" that also turns the power on.
    auto [scan, power] = adapter_buttons({ .available = true });
    EXPECT_EQ(scan.action, "scan");
    EXPECT_TRUE(scan.filled);
    EXPECT_EQ(power.action, "power_on");
    // The bindings name the two parts of the first result, so std::tie can assign the second
    // result over them.
    std::tie(scan, power) = adapter_buttons({ .available = true, .powered = true, .discovering = true });
    EXPECT_EQ(scan.action, "scan_off");
    EXPECT_FALSE(scan.filled);
    EXPECT_EQ(power.action, "power_off");
}

TEST(BluetoothPageModel, DeviceTextsGlyphAndBattery)
{
    const ThemePalette& palette = k_dark_palette;
    // The limit is inclusive: 30 still gets the ok colour, 29 the warning one.
    EXPECT_EQ(battery_colour(30, palette), palette.ok);
    EXPECT_EQ(battery_colour(29, palette), palette.warn);
    EXPECT_EQ(battery_colour(100, palette), palette.ok);

    EXPECT_EQ(device_title({ .address = "AA:BB:CC:DD:EE:FF" }), "AA:BB:CC:DD:EE:FF") << "an empty name shows the address";
    // The cut counts characters, not bytes: 199 letters plus the ellipsis make 200 characters,
    // though the ellipsis alone takes three bytes in UTF-8.
    EXPECT_EQ(device_title({ .address = "x", .name = std::string(5000, 'n') }), std::string(199, 'n') + "…");
    EXPECT_STREQ(device_glyph({ .icon = "audio-headset" }), "\xEE\x8C\x90");
    EXPECT_STREQ(device_glyph({ .icon = "input-gaming" }), "\xEE\x86\xA7");
    // A device without an icon name gets the same glyph as "input-gaming" in the line before.
    EXPECT_STREQ(device_glyph({}), "\xEE\x86\xA7");
}

}  // namespace
}  // namespace trv
