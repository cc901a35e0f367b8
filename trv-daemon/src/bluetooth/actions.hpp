// Bluetooth actions: switching the adapter, scanning, and acting on one device through bluetoothctl,
// each ending in a short text in the user's language. bluetooth_run_action blocks on its tool runs and
// holds no lock; the API runs one action at a time on its own thread, tracked in the part's action state.
#pragma once

#include "bluetooth/bluetooth.hpp"
#include "trv/i18n.hpp"
#include "trv/result.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

enum class BluetoothAction {
    Scan, ScanOff, PowerOn, PowerOff, PowerCycle,
    Pair, Info, Trust, Remove, Connect, Untrust, Disconnect, PairConnect,
};

// The action word, matched exactly; nothing for any other text.
std::optional<BluetoothAction> parse_bluetooth_action(std::string_view word);
bool needs_device_address(BluetoothAction action);

// "unknown action: {}" with the action as given.
std::string unknown_action_text(Language lang, std::string_view action);
// The success text of a device action: "{address}: {word}".
std::string device_action_result_text(Language lang, BluetoothAction action, std::string_view address);

// Checks the action and the address (before any tool runs), then carries the action out.
Result<std::string> bluetooth_run_action(std::string_view action, std::string_view address, Language lang);

// Marks an API action as running unless one already runs; the failure text is the reply's.
Result<void> begin_bluetooth_api_action(BluetoothPart& part, Language lang);
// The thread body of an accepted API action: runs it, stores the outcome, then refreshes the status.
void bluetooth_action_thread(
    const std::shared_ptr<BluetoothPart>& part, std::string action, std::string address, Language lang);

}  // namespace trv
