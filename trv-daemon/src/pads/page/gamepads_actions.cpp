/*
 * Carries out the gamepads page's button clicks. Saving the source finishes within the click,
 * while saving the password and creating or removing a pad run in jobs that hold the shared state
 * and copies of what they need from the window. A job never touches GuiApp: it sends a step
 * through job_tx, and that step receives the app, shows the toast and updates the page's fields.
 */
#include "pads/page/gamepads_actions.hpp"

#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "pads/page/gamepads_model.hpp"
#include "pads/viiper.hpp"
#include "pads/viiper_password.hpp"
#include "pads/viiper_key_file.hpp"
#include "pads/viiper_server_process.hpp"
#include "state.hpp"
#include "trv/text.hpp"

namespace trv {

void save_viiper_password(GuiApp& app)
{
    // The owner check connects to the API port, another VIIPER is asked whether it takes the password and
    // the own one may restart: a job, never the UI thread.
    start_job("trv-gui-viiper-key", [state = app.state, typed = app.pages.gamepads.viiper_password.text, sender = app.job_tx] {
        // The call runs on the job's thread while the capture is being built, so the step carries
        // only the finished outcome back to the window.
        sender.send([set = set_viiper_password(*state, typed)](GuiApp& app) {
            set_toast(app, set.text, set.outcome == ViiperPasswordOutcome::Saved);
            // Stored in the settings either way: the field follows the stored value again.
            if (set.outcome == ViiperPasswordOutcome::Saved || set.outcome == ViiperPasswordOutcome::KeyFileNotWritten)
                app.pages.gamepads.viiper_password.saved();
        });
    });
}

void save_viiper_source(GuiApp& app)
{
    // Checked before the configuration is touched: text that does not parse leaves both the stored
    // source and the typed field as they were.
    auto choice = check_viiper_source(app.pages.gamepads.viiper_source.text, app.lang);
    if (!choice.ok()) {
        set_toast(app, choice.error(), false);
        return;
    }
    // When the save reports false the field is not marked as saved and no success toast appears,
    // so the typed text stays for another try.
    if (save_config_change(app, [&](DaemonConfig& config) { config.viiper.source = choice->stored; })) {
        app.pages.gamepads.viiper_source.saved();
        set_toast(app, choice->toast, true);
    }
}

JobApply pad_created_step(Result<CreatedPad> outcome)
{
    // Mutable because the pad is moved out of the captured result; the toast reads the name first,
    // while the result is still whole.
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
    // Settled here because it reads the field and the status, which belong to the window: a blank
    // field with two pads listed gives "steam deck 3".
    std::string name = new_pad_name(app.pages.gamepads.new_pad_name, app.status.pads.size());
    set_toast(app, tr(app.lang, "создаю пад…", "creating pad…"), true);
    start_job("trv-gui-pad", [state = app.state, name = std::move(name), kind = app.pages.gamepads.new_pad_kind, sender = app.job_tx] {
        sender.send(pad_created_step(create_pad(*state->viiper, config_snapshot(*state->config), name, kind)));
    });
}

void remove_pad_from_window(GuiApp& app, std::string id)
{
    // The language is copied too, since the toast text is chosen on the job's thread.
    start_job("trv-gui-pad-rm", [state = app.state, lang = app.lang, id = std::move(id), sender = app.job_tx] {
        auto removed = remove_pad(*state->viiper, id);
        sender.send(toast_step(removed.ok() ? Result<std::string>(tr(lang, "пад удалён", "pad removed"))
                                            : Result<std::string>(removed.take_error())));
    });
}

}  // namespace trv
