/*
 * Decides what a bluetooth page shows and what its clicks change, without drawing or running a
 * tool. The button builders name an action, a frame's clicks come back as a request, and
 * apply_bluetooth_request turns that request into changes of the page's fields. The action names
 * are plain strings shared between the builders and apply_optimistic_edit, so a renamed one must
 * change in both places.
 */
#include "bluetooth/page/bluetooth_model.hpp"

#include "trv/text.hpp"

#include <algorithm>

namespace trv {

bool bluetooth_status_due(const BluetoothRefreshState& state, BluetoothClock::time_point now)
{
    if (state.action_pending || state.refreshing)
        return false;
    // A missing time or a false loaded flag skips the interval, so either one can force a read at
    // once.
    if (!state.status_at || !state.loaded)
        return true;
    // The first test keeps an earlier clock reading from counting as elapsed time. The interval is
    // strict: exactly 2 s after the last read is not yet due, anything beyond it is.
    return now > *state.status_at && now - *state.status_at > k_bluetooth_status_interval;
}

std::vector<PageButton> device_row_buttons(const BluetoothDevice& device, bool confirming_remove)
{
    const PageButton ask_remove { "удалить", "remove", ButtonRole::AskRemove };
    if (confirming_remove) {
        // Only this confirming row carries the "remove" action; the ordinary button merely asks,
        // so removal takes two clicks.
        return { { "точно удалить", "remove it", ButtonRole::Action, "remove", true },
            { "отмена", "cancel", ButtonRole::CancelRemove } };
    }
    if (device.connected)
        return { { "отключить", "disconnect", ButtonRole::Action, "disconnect" }, ask_remove };
    // A blocked device gets no connect or trust button, only removal.
    if (device.blocked)
        return { ask_remove };
    // An unpaired device sends "pair_connect" instead of "connect", under the same label.
    std::vector<PageButton> buttons {
        { "подключить", "connect", ButtonRole::Action, device.paired ? "connect" : "pair_connect", true },
        ask_remove,
    };
    if (!device.trusted)
        buttons.push_back({ "доверять", "trust", ButtonRole::Action, "trust" });
    return buttons;
}

std::pair<PageButton, PageButton> adapter_buttons(const BluetoothStatus& status)
{
    PageButton scan = status.discovering ? PageButton { "остановить поиск", "stop scanning", ButtonRole::Action, "scan_off" }
                                         : PageButton { "искать устройства", "scan for devices", ButtonRole::Action, "scan", true };
    PageButton power = status.powered ? PageButton { "выключить bluetooth", "bluetooth off", ButtonRole::Action, "power_off" }
                                      : PageButton { "включить bluetooth", "bluetooth on", ButtonRole::Action, "power_on" };
    return { scan, power };
}

bool apply_bluetooth_request(const BluetoothRequest& request, std::optional<BluetoothStatus>& status,
    std::optional<std::string>& confirm_remove, std::optional<BluetoothPending>& pending)
{
    // The inner optional may be empty: a cancel arrives as a set request holding no address, and
    // assigning it clears the confirmation.
    if (request.confirm)
        confirm_remove = *request.confirm;
    if (!request.action)
        return false;
    // This runs after the confirm step, so when one frame carries both, the action wins and no row
    // stays in its confirming state.
    confirm_remove.reset();
    if (status)
        apply_optimistic_edit(*status, request.action->first, request.action->second);
    pending = request.action;
    return true;
}

void apply_optimistic_edit(BluetoothStatus& status, std::string_view action, std::string_view address)
{
    // An empty address selects the adapter actions; a device action sent without one changes
    // nothing.
    if (address.empty()) {
        if (action == "scan")
            status.powered = status.discovering = true;
        else if (action == "scan_off")
            status.discovering = false;
        else if (action == "power_on")
            status.powered = true;
        else if (action == "power_off")
            status.powered = status.discovering = false;
        return;
    }
    if (action == "remove") {
        std::erase_if(status.devices, [address](const BluetoothDevice& device) { return device.address == address; });
        return;
    }
    auto device = std::find_if(status.devices.begin(), status.devices.end(),
        [address](const BluetoothDevice& d) { return d.address == address; });
    // The device may have left the list since the click; the edit is then dropped.
    if (device == status.devices.end())
        return;
    if (action == "connect")
        device->connected = true;
    else if (action == "pair_connect")
        device->paired = device->connected = device->trusted = true;
    else if (action == "disconnect")
        device->connected = false;
    else if (action == "trust")
        device->trusted = true;
}

const char* device_glyph(const BluetoothDevice& device)
{
    return device.icon.starts_with("audio-") ? "\xEE\x8C\x90" : "\xEE\x86\xA7";
}

std::string device_title(const BluetoothDevice& device)
{
    return ellipsize(device.name.empty() ? device.address : device.name, k_bluetooth_name_chars);
}

Rgba battery_colour(uint8_t percent, const ThemePalette& palette)
{
    // The bound is inclusive: 30 gives ok, 29 gives warn.
    return percent >= 30 ? palette.ok : palette.warn;
}

}  // namespace trv
