// Building a fresh BluetoothStatus from bluetoothctl (adapter, devices, details) and upower (batteries
// bluetoothctl does not report). Runs on a refresh thread and holds no lock while a tool runs; the upower
// path cache is locked only to read or replace it.
#pragma once

#include "bluetooth/bluetooth.hpp"
#include "trv/i18n.hpp"

namespace trv {

// Never fails: a missing tool, a failed query or a timeout end up in the record.
BluetoothStatus bluetooth_refresh(UpowerDeviceCache& upower, Language lang);

// Connected first, then paired, then available, then by lower-case name.
bool bluetooth_device_order(const BluetoothDevice& a, const BluetoothDevice& b);

}  // namespace trv
