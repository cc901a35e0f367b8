/*
 * Turns what the user ticked and typed into an install request, and turns the job record back into
 * a badge and log lines. Ticks are stored as ids apart from the component list, so they survive a
 * new detection.
 */
#include "install/page/install_model.hpp"

#include "gui/app.hpp"
#include "install/detect.hpp"
#include "state.hpp"

namespace trv {

void set_component_ticked(GuiApp& app, const std::string& id, bool ticked)
{
    if (ticked)
        app.pages.install.selected.insert(id);
    else
        app.pages.install.selected.erase(id);
}

void refresh_components(GuiApp& app)
{
    app.pages.install.components = detect_components();
}

bool start_selected_install(GuiApp& app)
{
    InstallRequest request;
    // Walking the list rather than the set gives the list order, and leaves out a ticked id that
    // is not in the list.
    for (const ComponentInfo& component : app.pages.install.components) {
        if (app.pages.install.selected.count(component.id))
            request.ids.push_back(component.id);
    }
    request.sudo_password = SecretText(app.pages.install.password.text);
    request.viiper_source = config_snapshot(*app.state->config).viiper.source;
    if (!start_install_job(*app.state, std::move(request), tr(app.lang, "установка", "installation")))
        return false;
    // Reached only when the job was accepted, so a refused start keeps the typed password.
    app.pages.install.password.clear();
    return true;
}

InstallBadge install_badge(const std::optional<InstallJob>& job)
{
    if (!job)
        return InstallBadge::None;
    if (job->running)
        return InstallBadge::Running;
    return job->done ? InstallBadge::Done : InstallBadge::None;
}

InstallLogLine install_log_line(std::string_view line, Language lang)
{
    // Must match the prefix that install_log_error writes.
    constexpr std::string_view error_prefix = "error: ";
    if (line.substr(0, error_prefix.size()) != error_prefix)
        return { std::string(line), false };
    std::string text = tr(lang, "ошибка", "error");
    text += ": ";
    text += line.substr(error_prefix.size());
    return { std::move(text), true };
}

}  // namespace trv
