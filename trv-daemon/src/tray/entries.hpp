// The tray menu's model: the root, the four entries and their properties in the configured language,
// and what a click on each entry does. A click reaches the daemon through a marker file, as a second
// launch does. Stateless: every call copies the configuration; bus tasks may call these at once.
#pragma once

#include "dbus/sd_bus.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct SharedState;

// The menu object's data; nothing changes once it is served.
struct TrayMenu {
    std::shared_ptr<SharedState> state;
    uint32_t revision = 1;
};

enum TrayMenuItem : int32_t {
    k_tray_root = 0,
    k_tray_open_window = 1,
    k_tray_web_interface = 2,
    k_tray_separator = 3,
    k_tray_quit = 4,
};

// The properties of the item, kept to `names` when that list is not empty (the root ignores the list).
BusProperties tray_menu_items(const TrayMenu& menu, int32_t id, const std::vector<std::string>& names);
// Acts on "clicked" for entries 1, 2 and 4; every other event and id does nothing. Never fails.
void tray_menu_event(const TrayMenu& menu, int32_t id, std::string_view event_id);

}  // namespace trv
