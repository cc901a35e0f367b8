// WizardPageState: what the first-run wizard keeps between frames: its step, the fields of the password
// and VIIPER steps, and the screen step's choices. UI thread only.
#pragma once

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
    std::string name;  // the computer name, taken from the configuration at the window's start
    std::string password;
    std::string password_repeat;
    bool password_visible = false;
    std::string viiper_password;
    bool viiper_password_visible = false;
    bool start_screen = false;  // start the extra screen when the wizard finishes
    MonitorMode screen_mode = MonitorMode::Extend;
    uint64_t resolution = 0;  // index of the size preset
};

}  // namespace trv
