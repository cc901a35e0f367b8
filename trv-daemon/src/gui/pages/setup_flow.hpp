// What the wizard's and the security page's buttons do to the running daemon: each edits the shared
// configuration through save_config_change (a failed write is undone and shown as a toast), then renews
// the window's status where the layout depends on it. UI thread only; the drawing files call these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trv {

struct GuiApp;

// "next" of the password step: name, hash and a new token stored; on to the VIIPER step either way.
void wizard_store_credentials(GuiApp& app);
// "save" of the VIIPER step: the key file first, then `viiper.password`.
void wizard_save_viiper_password(GuiApp& app);
// "install viiper": the components page's selection and, while the wizard covers that page, the install
// job itself (without a sudo password; its last log line shows in the step).
void wizard_install_viiper(GuiApp& app);
// The newest install job's last log line; empty before any job.
std::string install_last_line(GuiApp& app);
void wizard_pick_resolution(GuiApp& app, uint64_t index);
// "open the panel": setup done, the screen and VIIPER started as chosen, the overview current.
void wizard_finish(GuiApp& app);

void security_change_password(GuiApp& app);
void security_rotate_token(GuiApp& app);
void security_set_public(GuiApp& app, bool allow);
void security_forget_client(GuiApp& app, std::string_view id);
// Back to the wizard's first step from the next frame on.
void security_reset(GuiApp& app);

}  // namespace trv
