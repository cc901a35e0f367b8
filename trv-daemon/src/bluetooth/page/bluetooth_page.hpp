// The bluetooth page's jobs: bluetoothctl runs on job threads, and these steps hand the page what it
// reported. The steps run on the UI thread.
#pragma once

#include "bluetooth/bluetooth.hpp"
#include "gui/jobs.hpp"

#include <string>

namespace trv {

// A status read: stored with its time (a failed read keeps the last status and shows the error).
JobApply bluetooth_status_step(Result<BluetoothStatus> outcome);
// An action's outcome: its toast; the status is read again; a success closes the confirmation.
JobApply bluetooth_action_step(Result<std::string> outcome);

}  // namespace trv
