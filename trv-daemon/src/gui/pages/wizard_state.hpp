// WizardPageState: what the first-run wizard keeps between frames: its step, the fields of the password
// and VIIPER steps, and the screen step's choices. Every start of the wizard (a new window, a password
// reset) begins from a fresh record filled from the stored configuration. UI thread only.
#pragma once

#include "gui/stored_edit.hpp"
#include "trv/config_enums.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace trv {

// The wizard's steps in the order its indicator names them.
enum class WizardStep : uint8_t { Language, Password, Viiper, Screen, Done };
inline constexpr std::array<WizardStep, 5> k_wizard_steps = {
    WizardStep::Language, WizardStep::Password, WizardStep::Viiper, WizardStep::Screen, WizardStep::Done,
};

struct WizardPageState {
    WizardStep step = WizardStep::Language;
    StoredEdit name;  // the computer name; follows the stored one while the user has not typed in it
    std::string password;
    std::string password_repeat;
    bool password_visible = false;
    StoredEdit viiper_password;  // follows `viiper.password` as the name follows `name`
    bool viiper_password_visible = false;
    bool start_screen = false;  // start the extra screen when the wizard finishes
    MonitorMode screen_mode = MonitorMode::Extend;
    uint64_t resolution = 0;  // index of the size preset
};

}  // namespace trv
