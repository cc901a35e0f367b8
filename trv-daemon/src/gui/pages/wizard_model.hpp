// The first-run wizard's rules without drawing: where each button leads, when "next" of the password
// step is allowed, how the step indicator marks a label, and the configuration edits of storing the
// password, finishing and resetting. Pure functions over values; any thread.
#pragma once

#include "gui/pages/wizard_state.hpp"
#include "trv/config.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

constexpr size_t k_min_password_chars = 4;
// Field caps in bytes.
constexpr size_t k_password_field_cap = 1024;
constexpr size_t k_text_field_cap = 4096;

enum class WizardControl { Start, Back, Next, Skip, Finish };

// The step a control leads to from `step`; nothing when that step has no such control. Finishing stays
// on the last step (what it does is `finish_setup`).
std::optional<WizardStep> wizard_target(WizardStep step, WizardControl control);

// At least four Unicode scalar values and equal to the repeat byte for byte; nothing is trimmed.
bool password_acceptable(std::string_view password, std::string_view repeat);
// The red hints under the fields: too short while something is typed, and a mismatch once the repeat holds text.
bool password_too_short(std::string_view password);
bool password_mismatch(std::string_view password, std::string_view repeat);

enum class StepMark { Done, Current, Ahead };
// How the indicator marks the label of step `label` while the wizard shows `step`.
StepMark step_mark(WizardStep label, WizardStep step);

// A new pairing password in its stored form, with the new API token it brings.
struct NewCredentials {
    std::string hash;
    std::string token;
};
// Hashes with a fresh salt and makes a 24-byte token (48 hex characters).
NewCredentials make_credentials(std::string_view password);
std::string make_api_token();

// Storing of the password step: the name (daemon_name_from) when it is not empty, the hash and the token;
// `setup_done` stays as it is, so the wizard goes on.
void store_wizard_credentials(DaemonConfig& config, std::string_view name_field, const NewCredentials& credentials);
void finish_setup(DaemonConfig& config);
// Back to a first run: no pairing password, a token nobody holds, the wizard shown again.
void reset_setup(DaemonConfig& config, std::string token);
// The wizard as it starts: the first step, empty password fields, the name and the VIIPER password as stored.
WizardPageState started_wizard(const DaemonConfig& config);

}  // namespace trv
