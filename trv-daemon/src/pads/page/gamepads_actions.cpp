#include "pads/page/gamepads_actions.hpp"

#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "pads/page/gamepads_model.hpp"
#include "pads/viiper.hpp"
#include "pads/viiper_key_file.hpp"
#include "pads/viiper_server_process.hpp"
#include "state.hpp"
#include "trv/text.hpp"

namespace trv {

namespace {

// What storing a typed VIIPER password did: refused by another VIIPER, or the key file's and the
// configuration file's outcomes.
struct PasswordSaveOutcome {
    std::optional<std::string> refused;
    Result<void> key_file;
    Result<void> saved;
};

PasswordSaveOutcome store_viiper_password(SharedState& state, const std::string& password)
{
    ViiperManager& manager = *state.viiper;
    auto config = config_snapshot(*state.config);
    PasswordSaveOutcome outcome;
    // A VIIPER the daemon did not start keeps its key file; a password it refuses is not stored at all.
    if (viiper_key_file_owner(manager, config.viiper) == KeyFileOwner::OtherViiper) {
        if (auto taken = check_other_viiper_takes(manager, config, password); !taken.ok()) {
            outcome.refused = taken.error();
            return outcome;
        }
    } else {
        // The configuration is saved even when the key file fails, so the daemon still uses the password.
        outcome.key_file = save_viiper_key_file(password, manager.key_setup);
    }
    outcome.saved = change_config_and_save(*state.config, [&](DaemonConfig& config) { config.viiper.password = password; });
    manager.facts.refresh();
    return outcome;
}

JobApply password_saved_step(PasswordSaveOutcome outcome)
{
    return [outcome = std::move(outcome)](GuiApp& app) {
        if (outcome.refused) {
            set_toast(app, *outcome.refused, false);
            return;
        }
        if (!outcome.saved.ok())
            set_toast(app, fill_braces("не удалось сохранить: {}", { outcome.saved.error() }), false);
        if (!outcome.key_file.ok())
            set_toast(app, outcome.key_file.error(), false);
        else if (outcome.saved.ok())
            set_toast(app, tr(app.lang, "пароль viiper сохранён", "viiper password saved"), true);
        if (outcome.saved.ok())
            app.pages.gamepads.viiper_password.saved();
    };
}

}  // namespace

void save_viiper_password(GuiApp& app)
{
    // The owner check connects to the API port, and another VIIPER is asked whether it takes the password.
    start_job("trv-gui-viiper-key", [state = app.state, password = trim_copy(app.pages.gamepads.viiper_password.text), sender = app.job_tx] {
        sender.send(password_saved_step(store_viiper_password(*state, password)));
    });
}

void save_viiper_source(GuiApp& app)
{
    auto choice = check_viiper_source(app.pages.gamepads.viiper_source.text, app.lang);
    if (!choice.ok()) {
        set_toast(app, choice.error(), false);
        return;
    }
    if (save_config_change(app, [&](DaemonConfig& config) { config.viiper.source = choice->stored; })) {
        app.pages.gamepads.viiper_source.saved();
        set_toast(app, choice->toast, true);
    }
}

JobApply pad_created_step(Result<CreatedPad> outcome)
{
    return [outcome = std::move(outcome)](GuiApp& app) mutable {
        if (!outcome.ok()) {
            set_toast(app, outcome.error(), false);
            return;
        }
        set_toast(app, fill_braces("пад «{}» создан", { outcome->info.name }), true);
        app.pages.gamepads.created_pad = std::move(outcome.value());
        app.pages.gamepads.created_pad_secret_visible = true;
        app.pages.gamepads.new_pad_name.clear();
    };
}

void create_pad_from_window(GuiApp& app)
{
    std::string name = new_pad_name(app.pages.gamepads.new_pad_name, app.status.pads.size());
    set_toast(app, tr(app.lang, "создаю пад…", "creating pad…"), true);
    start_job("trv-gui-pad", [state = app.state, name = std::move(name), kind = app.pages.gamepads.new_pad_kind, sender = app.job_tx] {
        sender.send(pad_created_step(create_pad(*state->viiper, config_snapshot(*state->config), name, kind)));
    });
}

void remove_pad_from_window(GuiApp& app, std::string id)
{
    start_job("trv-gui-pad-rm", [state = app.state, lang = app.lang, id = std::move(id), sender = app.job_tx] {
        auto removed = remove_pad(*state->viiper, id);
        sender.send(toast_step(removed.ok() ? Result<std::string>(tr(lang, "пад удалён", "pad removed"))
                                            : Result<std::string>(removed.take_error())));
    });
}

}  // namespace trv
