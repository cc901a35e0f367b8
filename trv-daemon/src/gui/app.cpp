/*
 * Builds the window's record and keeps it in line with the stored configuration. build_gui_app
 * fills the record from one configuration copy and one status snapshot; create_app wraps it with
 * fonts, theme and the link that lets finished jobs wake the window. Afterwards follow_stored_look
 * brings in look changes made elsewhere.
 */
#include "gui/app.hpp"

#include "gui/fonts.hpp"
#include "gui/page_registry.hpp"
#include "gui/pages/wizard_model.hpp"
#include "gui/theme/look.hpp"
#include "gui/window.hpp"
#include "install/detect.hpp"
#include "state.hpp"

#include <imgui.h>

namespace trv {

void set_toast(GuiApp& app, std::string message, bool success, Instant now)
{
    app.toast = Toast { std::move(message), now, success };
}

void follow_stored_look(GuiApp& app)
{
    std::string lang;
    bool dark = false;
    {
        // The lock covers only the two copies; parsing and comparing happen after it is released.
        std::lock_guard lock(app.state->config->mutex);
        lang = app.state->config->value.lang;
        dark = app.state->config->value.dark;
    }
    // The comparison is with the last stored value, not with app.lang, so an unchanged
    // configuration never overrides the window's current choice.
    if (lang != app.stored_lang) {
        app.lang = parse_language(lang);
        app.stored_lang = std::move(lang);
    }
    if (dark != app.stored_dark)
        app.dark = app.stored_dark = dark;
}

std::string fill_braces(std::string_view text, std::initializer_list<std::string_view> values)
{
    std::string filled;
    auto value = values.begin();
    size_t at = 0;
    // For "{} {}" with "3" and "clients", the first pass appends "3" and sets at to 2, the second
    // appends " clients", giving "3 clients". Placeholders without a value stay as text, and
    // surplus values are ignored.
    for (size_t found = text.find("{}"); found != std::string_view::npos && value != values.end();
         found = text.find("{}", at)) {
        filled.append(text.substr(at, found - at));
        filled.append(*value++);
        at = found + 2;
    }
    filled.append(text.substr(at));
    return filled;
}

std::unique_ptr<GuiApp> build_gui_app(std::shared_ptr<SharedState> state, std::shared_ptr<WindowControl> window, Instant now)
{
    auto app = std::make_unique<GuiApp>();
    DaemonConfig config = config_snapshot(*state->config);
    app->pages.install.components = detect_components();
    for (const ComponentInfo& component : app->pages.install.components) {
        if (!component.installed)
            app->pages.install.selected.insert(component.id);
    }
    app->status = status_snapshot(*state);
    app->stored_lang = config.lang;
    app->lang = parse_language(config.lang);
    app->dark = app->applied_dark = app->stored_dark = config.dark;
    app->page = page_from_env(std::getenv("TRV_PAGE"));
    app->status_refreshed_at = now;
    // Backdating makes the first refreshes due early: these two look a minute old, the update
    // check a day old.
    app->pages.audio.apps_refreshed_at = app->pages.ha.refreshed_at = now - std::chrono::seconds(60);
    app->pages.updates.auto_checked_at = now - std::chrono::seconds(86'400);

    app->pages.wizard = started_wizard(config);
    app->pages.settings.name.follow(config.name, false);
    app->pages.gamepads.viiper_password.follow(config.viiper.password, false);
    app->pages.gamepads.viiper_source.follow(config.viiper.source, false);
    app->pages.gamepads.new_pad_kind = config.viiper.default_pad;
    app->pages.notifications.enabled = config.notifications.enabled;
    app->pages.ha.url.follow(config.ha.url, false);
    app->pages.ha.token.follow(config.ha.token, false);
    app->pages.ha.categories = config.ha.categories;
    app->pages.ha.presets = config.ha.presets;
    app->pages.updates.source = config.update_remote;
    // The handle is moved last, because the lines above still read through it.
    app->state = std::move(state);
    app->window = std::move(window);
    return app;
}

std::unique_ptr<GuiApp> create_app(
    std::shared_ptr<SharedState> state, std::shared_ptr<WindowControl> window, std::shared_ptr<WindowContext> context)
{
    install_fonts(*ImGui::GetIO().Fonts);
    auto app = build_gui_app(std::move(state), std::move(window));
    apply_theme(app->dark);
    app->applied_dark = app->dark;
    // A weak handle keeps the job channel from holding the window context alive; once the context
    // is gone, a wake does nothing.
    app->job_rx->set_wake([weak = std::weak_ptr<WindowContext>(context)] {
        if (auto woken = weak.lock())
            woken->wake();
    });
    {
        std::lock_guard lock(app->window->mutex);
        app->window->context = std::move(context);
    }
    // Set last, so that code seeing the window open finds its context already stored.
    app->window->open.store(true);
    return app;
}

}  // namespace trv
