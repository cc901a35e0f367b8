// The settings page's actions that are more than one configuration key: saving the network name and
// stopping the daemon. UI thread only.
#pragma once

#include "gui/stored_edit.hpp"

#include <string>

namespace trv {

struct GuiApp;

// What the settings page keeps between frames besides its updates card (UpdatesPageState).
struct SettingsPageState {
    StoredEdit name;  // the network name field
};

// Saves the trimmed network name field; a field of blanks is ignored. The field then follows the stored name.
void save_network_name(GuiApp& app);
// Writes the quit marker; the command watcher then ends the daemon and the window with it.
void stop_daemon_from_gui(GuiApp& app);

}  // namespace trv
