// The bluetooth page apart from its drawing: when to read a fresh status (an injected clock), which
// buttons a device row and the adapter card show, what a frame's clicks change (the confirmation, the
// optimistic edit of the shown status, the action in flight) and the texts cut for display.
// Pure functions over values; any thread.
#pragma once

#include "bluetooth/bluetooth.hpp"
#include "gui/theme/palette.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv {

using BluetoothClock = std::chrono::steady_clock;

// Device names and addresses come from any radio nearby: cut before they reach the toolkit.
constexpr size_t k_bluetooth_name_chars = 200;
constexpr size_t k_bluetooth_error_chars = 200;
constexpr auto k_bluetooth_status_interval = std::chrono::seconds(2);

// (action name, device address); the address is empty for adapter actions.
using BluetoothPending = std::pair<std::string, std::string>;

// What the bluetooth page keeps between frames: the status shown (edited at once by an action), the last
// read's error, the refresh flags, the device asked about before removal and the action in flight.
// UI thread only.
struct BluetoothPageState {
    std::optional<BluetoothStatus> status;
    std::string message;
    bool refreshing = false;
    bool loaded = false;
    std::optional<BluetoothClock::time_point> refreshed_at;
    std::optional<std::string> confirm;  // the address whose removal waits for a second click
    std::optional<BluetoothPending> action;
};

struct BluetoothRefreshState {
    std::optional<BluetoothClock::time_point> status_at;
    bool loaded = false;
    bool refreshing = false;
    bool action_pending = false;
};

// True when the page should start a status read now: none while an action is in flight or a read runs;
// else when nothing arrived yet, a reset asked for one, or more than 2 s passed (a clock that reads
// earlier than the last arrival counts as no time passed).
bool bluetooth_status_due(const BluetoothRefreshState& state, BluetoothClock::time_point now);

enum class ButtonRole {
    Action,        // asks for `action`
    AskRemove,     // sets the confirmation to this device
    CancelRemove,  // clears the confirmation
};

struct PageButton {
    const char* ru;
    const char* en;
    ButtonRole role = ButtonRole::Action;
    std::string_view action;
    bool filled = false;
};

// The buttons of a device row, rightmost first.
std::vector<PageButton> device_row_buttons(const BluetoothDevice& device, bool confirming_remove);
// The adapter card's scan button, then its power button.
std::pair<PageButton, PageButton> adapter_buttons(const BluetoothStatus& status);

// What the buttons asked for during one frame; applied after all rows are drawn.
struct BluetoothRequest {
    std::optional<BluetoothPending> action;
    std::optional<std::optional<std::string>> confirm;  // a new confirmation: an address, or cleared
};

// The frame's request applied to the page's fields. An action clears the confirmation, edits the shown
// status at once and becomes the action in flight; true when its job must start.
bool apply_bluetooth_request(const BluetoothRequest& request, std::optional<BluetoothStatus>& status,
    std::optional<std::string>& confirm_remove, std::optional<BluetoothPending>& pending);
// What the page shows before the daemon answers: the flags the action will set, or the removed row gone.
void apply_optimistic_edit(BluetoothStatus& status, std::string_view action, std::string_view address);

// U+E310 (headphones) for an "audio-…" icon, else U+E1A7 (bluetooth); UTF-8.
const char* device_glyph(const BluetoothDevice& device);
// The name, or the address when the name is empty; cut for display.
std::string device_title(const BluetoothDevice& device);
// Green from 30 % up, amber below.
Rgba battery_colour(uint8_t percent, const ThemePalette& palette);

}  // namespace trv
