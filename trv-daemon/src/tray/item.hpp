// The tray item: org.kde.StatusNotifierItem at "/StatusNotifierItem" with a fixed icon, title, tooltip
// and the menu's path. A left click does what the menu's first entry does; the other clicks are accepted
// and do nothing. Static once served; calls run on the tray thread's bus loop.
#pragma once

#include "dbus/sd_bus.hpp"
#include "tray/entries.hpp"
#include "tray/icon.hpp"

#include <string>
#include <vector>

namespace trv {

inline constexpr const char* k_item_path = "/StatusNotifierItem";

struct TrayItem {
    std::string menu = "/MenuBar";
    std::string text;  // "torvaline · " and the host name
    std::vector<TrayPixmap> pixmaps;
    const TrayMenu* menu_model = nullptr;  // for Activate, which acts as the first menu entry
};

// Serves the item at its path on the bus; the item must outlive the slot.
int add_tray_item_object(sd_bus* bus, SdBusSlot& slot, const TrayItem& item);

}  // namespace trv
