#include "gui/pages/setup_flow.hpp"

#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/stored_edit.hpp"
#include "gui/pages/wizard_model.hpp"
#include "install/install.hpp"
#include "monitor/page/screen_model.hpp"
#include "pads/viiper_password.hpp"
#include "pairing/page/security_model.hpp"
#include "state.hpp"
#include "trv/text.hpp"


namespace trv {

namespace {

// The wizard offers the screen page's first three sizes (k_screen_presets); finishing applies the pick.
constexpr uint64_t k_wizard_presets = 3;
static_assert(k_wizard_presets <= k_screen_presets.size());

void go(GuiApp& app, WizardControl control)
{
    if (auto next = wizard_target(app.pages.wizard.step, control))
        app.pages.wizard.step = *next;
}

}  // namespace

void wizard_store_credentials(GuiApp& app)
{
    if (!password_acceptable(app.pages.wizard.password, app.pages.wizard.password_repeat))
        return;
    NewCredentials credentials = make_credentials(app.pages.wizard.password);
    bool saved = save_config_change(
        app, [&](DaemonConfig& config) { store_wizard_credentials(config, app.pages.wizard.name.text, credentials); });
    // Stored: the field shows the name as stored (trimmed, or the old one for an empty field) and follows it
    // again; refused: the user's text stays for another try.
    if (saved)
        app.pages.wizard.name.take(stored_config_text(*app.state->config, [](const DaemonConfig& config) { return config.name; }));
    app.status = status_snapshot(*app.state);
    go(app, WizardControl::Next);
}

void wizard_save_viiper_password(GuiApp& app)
{
    // As on the gamepads page: the command may wait on VIIPER, so it runs as a job.
    start_job("trv-gui-viiper-key", [state = app.state, typed = app.pages.wizard.viiper_password.text, sender = app.job_tx] {
        sender.send([set = set_viiper_password(*state, typed)](GuiApp& app) {
            set_toast(app, set.text, set.outcome == ViiperPasswordOutcome::Saved);
            // Stored in the settings either way: the field shows the stored value again.
            if (set.outcome == ViiperPasswordOutcome::Saved || set.outcome == ViiperPasswordOutcome::KeyFileNotWritten)
                app.pages.wizard.viiper_password.take(config_snapshot(*app.state->config).viiper.password);
        });
    });
}

void wizard_install_viiper(GuiApp& app)
{
    app.pages.install.selected.insert("viiper");
    app.page = Page::Install;
    InstallRequest request { .ids = { "viiper" }, .sudo_password = {}, .viiper_source = config_snapshot(*app.state->config).viiper.source };
    if (!start_install_job(*app.state, std::move(request), std::string(k_install_api_job_name)))
        set_toast(app, tr(app.lang, "установка уже идёт", "an install is already running"), false);
}

std::string install_last_line(GuiApp& app)
{
    auto job = install_job_snapshot(*app.state->install);
    if (!job)
        return {};
    if (job->error)
        return *job->error;
    if (job->done)
        return *job->done;
    return job->lines.empty() ? std::string() : job->lines.back();
}

void wizard_pick_resolution(GuiApp& app, uint64_t index)
{
    if (index < k_wizard_presets)
        app.pages.wizard.resolution = index;
}

void wizard_finish(GuiApp& app)
{
    save_config_change(app, finish_setup);
    app.status = status_snapshot(*app.state);
    // The screen page's form takes the mode and size picked here whether or not the screen starts now;
    // its other fields come from the stored settings, as on any first visit.
    ScreenPageState& screen = app.pages.screen;
    follow_screen_settings(screen, app.status.monitor);
    screen.settings.mode = app.pages.wizard.screen_mode;
    pick_screen_preset(screen, app.pages.wizard.resolution);
    if (app.pages.wizard.start_screen) {
        screen.sudo_password.clear();  // the first start asks for no sudo password
        start_screen_async(app);
    }
    if (app.status.viiper.installed && !app.status.viiper.running)
        start_viiper_async(app, false);
    app.page = Page::Overview;
}

void security_change_password(GuiApp& app)
{
    if (!password_change_allowed(app.pages.security.password, app.pages.security.password_repeat))
        return;
    NewCredentials credentials = make_credentials(app.pages.security.password);
    bool saved = save_config_change(app, [&](DaemonConfig& config) { change_password(config, credentials); });
    app.pages.security.password.clear();
    app.pages.security.password_repeat.clear();
    if (saved)
        app.pages.security.rotated_token.reset();  // a new password brings a new token: the one shown no longer works
    if (saved)
        set_toast(app, tr(app.lang, "пароль изменён. клиенты должны спариться заново.", "password changed. clients must pair again."), true);
}

void security_rotate_token(GuiApp& app)
{
    std::string token = make_api_token();
    if (!save_config_change(app, [&](DaemonConfig& config) { rotate_token(config, token); }))
        return;  // the old token stays in use, so there is nothing new to show
    app.pages.security.rotated_token = std::move(token);
    set_toast(app, tr(app.lang, "токен обновлён", "token rotated"), true);
}

void security_set_public(GuiApp& app, bool allow)
{
    save_config_change(app, [allow](DaemonConfig& config) { set_public_access(config, allow); });
}

void security_forget_client(GuiApp& app, std::string_view id)
{
    save_config_change(app, [id](DaemonConfig& config) { forget_client(config, id); });
}

void security_reset(GuiApp& app)
{
    std::string token = make_api_token();
    if (save_config_change(app, [&](DaemonConfig& config) { reset_setup(config, std::move(token)); }))
        app.pages.security.rotated_token.reset();
    app.status = status_snapshot(*app.state);
    // The wizard starts over: nothing typed in it before (the old password above all) comes back.
    app.pages.wizard = started_wizard(config_snapshot(*app.state->config));
}

}  // namespace trv
