// Serving the bluetooth status at once from the cache and refreshing it in the background: at most one
// refresh thread at a time (whoever sets `refreshing` starts it), after 4 s, or 1 s while a scan or an API
// action runs. Readers never run a tool; any thread may call these.
#pragma once

#include "bluetooth/bluetooth.hpp"
#include "trv/i18n.hpp"

#include <chrono>
#include <memory>

namespace trv {

// Whether a cached status of that age needs a refresh (the age in whole seconds; a future time is 0).
bool bluetooth_status_stale(std::chrono::steady_clock::duration age, bool action_running, bool discovering);

// The cached status with the API action's fields merged in; may start a background refresh.
BluetoothStatus bluetooth_status(const std::shared_ptr<BluetoothPart>& part, Language lang);
// Starts one background refresh unless one is already running.
void start_bluetooth_refresh(const std::shared_ptr<BluetoothPart>& part, Language lang);
// Makes the next bluetooth_status start a refresh.
void mark_bluetooth_stale(BluetoothPart& part);
// Refreshes in the calling thread, stores the result and returns it.
BluetoothStatus refresh_bluetooth_status(BluetoothPart& part, Language lang);

}  // namespace trv
