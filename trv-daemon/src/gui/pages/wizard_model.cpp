/*
 * Answers the wizard's questions from plain values and changes a configuration only through the
 * reference it is given. Navigation and the step marks both rest on the declared order of
 * WizardStep. make_credentials turns a password into a hash and a token without checking its
 * length, and store_wizard_credentials puts them into the configuration. Only finish_setup and
 * reset_setup touch setup_done.
 */
#include "gui/pages/wizard_model.hpp"

#include "pairing/credentials.hpp"
#include "pairing/lib/auth.hpp"
#include "settings/lib/daemon_name.hpp"
#include "trv/ids.hpp"
#include "trv/text.hpp"

namespace trv {

std::optional<WizardStep> wizard_target(WizardStep step, WizardControl control)
{
    // Enum arithmetic without a range check: it serves only Password, Viiper and Screen, which
    // have a neighbour on both sides. Back from Viiper (2) gives Password (1).
    auto moved = [step](int by) { return static_cast<WizardStep>(static_cast<int>(step) + by); };
    switch (step) {
    case WizardStep::Language:
        return control == WizardControl::Start ? std::optional(WizardStep::Password) : std::nullopt;
    case WizardStep::Password:
    case WizardStep::Viiper:
    case WizardStep::Screen:
        if (control == WizardControl::Back)
            return moved(-1);
        // Skip acts as Next on the Viiper step alone; on Password and Screen it leads nowhere.
        if (control == WizardControl::Next || (control == WizardControl::Skip && step == WizardStep::Viiper))
            return moved(1);
        return std::nullopt;
    case WizardStep::Done:
        return control == WizardControl::Finish ? std::optional(WizardStep::Done) : std::nullopt;
    }
    return std::nullopt;
}

bool password_too_short(std::string_view password)
{
    // Counts characters, not bytes: four Cyrillic letters take eight bytes in UTF-8 and just pass.
    return utf8_length(password) < k_min_password_chars;
}

bool password_acceptable(std::string_view password, std::string_view repeat)
{
    return !password_too_short(password) && password == repeat;
}

bool password_mismatch(std::string_view password, std::string_view repeat)
{
    // An empty repeat gives no hint here, yet password_acceptable still refuses it.
    return !repeat.empty() && password != repeat;
}

StepMark step_mark(WizardStep label, WizardStep step)
{
    if (label < step)
        return StepMark::Done;
    return label == step ? StepMark::Current : StepMark::Ahead;
}

std::string make_api_token()
{
    return random_hex(k_api_token_bytes);
}

NewCredentials make_credentials(std::string_view password)
{
    return { hash_password(password), make_api_token() };
}

void store_wizard_credentials(DaemonConfig& config, std::string_view name_field, const NewCredentials& credentials)
{
    std::string name = daemon_name_from(name_field);
    if (!name.empty())
        config.name = std::move(name);
    config.api_password_hash = credentials.hash;
    config.api_token = credentials.token;
}

void finish_setup(DaemonConfig& config)
{
    config.setup_done = true;
}

void reset_setup(DaemonConfig& config, std::string token)
{
    // The name and the VIIPER password stay, so started_wizard can fill its fields from them
    // again.
    config.api_password_hash.clear();
    config.api_token = std::move(token);
    config.setup_done = false;
}

WizardPageState started_wizard(const DaemonConfig& config)
{
    WizardPageState wizard;
    wizard.name.take(config.name);
    wizard.viiper_password.take(config.viiper.password);
    return wizard;
}

}  // namespace trv
