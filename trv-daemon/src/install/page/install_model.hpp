// The components page apart from its drawing: the ticked rows, starting the install job from the window,
// and how the job's badge and log lines are shown. The job itself is the install feature's; the page
// keeps no job state, so jobs started through the API show the same way. UI thread only.
#pragma once

#include "gui/theme/secret_field.hpp"
#include "install/install.hpp"
#include "install/lib/components.hpp"
#include "trv/i18n.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct GuiApp;

// What the components page keeps between frames: the detected components, the ticked ids and the sudo
// password field.
struct InstallPageState {
    std::vector<ComponentInfo> components;
    std::set<std::string> selected;  // component ids
    SecretField password;
};

enum class InstallBadge { None, Running, Done };

struct InstallLogLine {
    std::string text;
    bool error = false;
};

void set_component_ticked(GuiApp& app, const std::string& id, bool ticked);
// Detects the components again; the ticked set stays as the user left it.
void refresh_components(GuiApp& app);
// Starts the install job with the ticked components (in list order), the typed sudo password and the
// configured VIIPER source. The password field is wiped once the job has it. False, with nothing
// changed, while a job (ours or the API's) runs.
bool start_selected_install(GuiApp& app);

// "идёт" while the job runs, "готово" once it finished with a final text, nothing otherwise.
InstallBadge install_badge(const std::optional<InstallJob>& job);
// A line starting with "error: " shows as the translated "ошибка: …" in the error colour.
InstallLogLine install_log_line(std::string_view line, Language lang);

}  // namespace trv
