// The tray's menu object: com.canonical.dbusmenu at "/MenuBar", answered from the entries' model.
// Fixed layout (revision 1), no signals; the labels follow the configured language at every read.
// Calls run on the tray thread's bus loop.
#pragma once

#include "dbus/sd_bus.hpp"
#include "tray/entries.hpp"

namespace trv {

inline constexpr const char* k_menu_path = "/MenuBar";

// Serves the menu at its path on the bus; the menu must outlive the slot.
int add_tray_menu_object(sd_bus* bus, SdBusSlot& slot, const TrayMenu& menu);

}  // namespace trv
