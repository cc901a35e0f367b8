#include "gui/pages/wizard_model.hpp"

#include "pairing/credentials.hpp"
#include "trv/auth.hpp"
#include "trv/ids.hpp"
#include "trv/text.hpp"

namespace trv {

std::optional<uint64_t> wizard_target(uint64_t step, WizardControl control)
{
    switch (std::min(step, k_wizard_last_step)) {
    case 0:
        return control == WizardControl::Start ? std::optional<uint64_t>(1) : std::nullopt;
    case 1:
    case 2:
    case 3:
        if (control == WizardControl::Back)
            return step - 1;
        if (control == WizardControl::Next || (control == WizardControl::Skip && step == 2))
            return step + 1;
        return std::nullopt;
    default:
        return control == WizardControl::Finish ? std::optional<uint64_t>(k_wizard_last_step) : std::nullopt;
    }
}

bool password_too_short(std::string_view password)
{
    return utf8_length(password) < k_min_password_chars;
}

bool password_acceptable(std::string_view password, std::string_view repeat)
{
    return !password_too_short(password) && password == repeat;
}

bool password_mismatch(std::string_view password, std::string_view repeat)
{
    return !repeat.empty() && password != repeat;
}

StepMark step_mark(uint64_t label, uint64_t step)
{
    step = std::min(step, k_wizard_last_step);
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
    std::string name = trim_copy(name_field);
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
    config.api_password_hash.clear();
    config.api_token = std::move(token);
    config.setup_done = false;
}

void cap_text(std::string& text, size_t cap)
{
    if (text.size() <= cap)
        return;
    size_t end = cap;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

}  // namespace trv
