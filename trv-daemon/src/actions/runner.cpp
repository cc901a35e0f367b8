/*
 * Performs an addon's action on this computer. run_addon_action looks the action up by addon id
 * and action id, copies it together with the settings it needs while installs are held off, and
 * then runs the copy through perform_action. That visits the variant with a Performer, which fills
 * placeholders and calls the matching tool or helper. Lookup errors, refusals and tool failures
 * come back as an error Result, and only a success is logged.
 */
#include "actions/runner.hpp"

#include "actions/lib/http_action.hpp"
#include "actions/lib/placeholders.hpp"
#include "addons/install.hpp"
#include "addons/manifest_cache.hpp"
#include "media/media.hpp"
#include "mixer/mixer.hpp"
#include "state.hpp"
#include "trv/process.hpp"
#include "trv/shell.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cstdlib>

namespace trv {

namespace {

// A volume delta as the mixer's step text: "10%+", "5%-", "0%+".
std::string step_text(int32_t delta)
{
    // Widened to long long first, since the absolute value of the smallest int32_t does not fit in
    // 32 bits. The sign moves to the end: -5 gives "5%-".
    return std::to_string(std::llabs(static_cast<long long>(delta))) + "%" + (delta >= 0 ? "+" : "-");
}

// On success the tool's own output is discarded and the fixed text in done is returned; a failed
// run passes on its error.
Result<std::string> run_if_present(const std::string& tool, std::vector<std::string> args, std::string done)
{
    if (!command_exists(tool))
        return make_error("Нужен " + tool);
    TRY(run_capture(tool, args));
    return done;
}

// Holds only a reference to the variables, so it must not outlive them; perform_action uses it
// within a single expression. A new Action variant needs an overload here before std::visit
// compiles.
struct Performer {
    const TemplateVars& vars;

    // Plain substitution without shell quoting, for texts that are not shell commands. Shell uses
    // render_shell_template instead, because there a value has to be quoted for its place.
    std::string fill(const std::string& text) const { return render_template(text, vars); }

    Result<std::string> operator()(const Action::None&) const { return std::string("ok"); }
    Result<std::string> operator()(const Action::Shell& a) const { return run_shell(render_shell_template(a.command, vars)); }
    Result<std::string> operator()(const Action::Launch& a) const
    {
        TRY_VOID(launch_target(fill(a.target)));
        return std::string("launched");
    }
    Result<std::string> operator()(const Action::Volume& a) const { return step_volume(step_text(a.delta)); }
    Result<std::string> operator()(const Action::VolumeSet& a) const
    {
        // The percentage goes on as stored, so 150 becomes "150%"; any limit is left to the tool.
        return run_if_present("wpctl", { "set-volume", "@DEFAULT_AUDIO_SINK@", std::to_string(a.percent) + "%" }, "volume");
    }
    Result<std::string> operator()(const Action::Mute&) const { return toggle_mute(); }
    Result<std::string> operator()(const Action::Brightness& a) const { return step_brightness(a.delta); }
    Result<std::string> operator()(const Action::BrightnessSet& a) const
    {
        return run_if_present("brightnessctl", { "set", std::to_string(a.percent) + "%" }, "brightness");
    }
    Result<std::string> operator()(const Action::Media& a) const
    {
        std::string command = fill(a.command);
        // Turns manifest spellings such as "play_pause" into playerctl's "play-pause". It runs
        // after filling, so underscores that came from a setting are replaced too.
        std::replace(command.begin(), command.end(), '_', '-');
        return playerctl_command(command);
    }
    Result<std::string> operator()(const Action::Key& a) const
    {
        std::string combo = fill(a.combo);
        // wtype is preferred whenever it is present; if it then fails, its error is returned and
        // ydotool is not tried.
        if (command_exists("wtype"))
            return run_if_present("wtype", { "-k", combo }, "key");
        if (command_exists("ydotool"))
            return run_if_present("ydotool", { "key", combo }, "key");
        return make_error("Нужен wtype или ydotool");
    }
    // This variant and the next two exist in manifests but are refused here, each with its own
    // message.
    Result<std::string> operator()(const Action::Page&) const { return make_error("Страницы деки не работают на компьютере"); }
    Result<std::string> operator()(const Action::Remote&) const { return make_error("Вложенные удалённые команды запрещены"); }
    Result<std::string> operator()(const Action::Ha&) const { return make_error("Home Assistant выполняется на деке"); }
    Result<std::string> operator()(const Action::Url& a) const
    {
        std::string url = fill(a.url);
        // Tested on the filled text, because a placeholder may supply the whole address, scheme
        // included.
        if (!url.starts_with("http://") && !url.starts_with("https://"))
            return make_error("Можно открывать только http(s) ссылки");
        TRY_VOID(open_url(url));
        return std::string("opened");
    }
    Result<std::string> operator()(const Action::Http& a) const
    {
        // Only the values are filled; header names and the method are used as the manifest has
        // them.
        ActionHeaders headers;
        for (const auto& [name, value] : a.headers)
            headers[name] = fill(value);
        return run_http_action(a.method, fill(a.url), headers, fill(a.body));
    }
};

}  // namespace

Result<std::string> perform_action(const Action& action, const TemplateVars& vars)
{
    return std::visit(Performer { vars }, action.variant);
}

Result<std::string> run_addon_action(SharedState& state, const std::string& addon_id, const std::string& action_id)
{
    if (trim(addon_id).empty() || trim(action_id).empty())
        return make_error("Формат: addon:<id>:<action>");
    TemplateVars vars;
    std::string name;
    Action action;
    {
        // The manifest and the enabled list are read as one: an install swapping in another manifest of
        // this id (and switching it off) waits until the action is copied out.
        auto installs_wait = share_installed_addons();
        // Taken while installs are held off, so the enabled list and the manifest read below
        // belong together.
        AddonsCfg addons = config_snapshot(*state.config).addons;
        if (std::find(addons.enabled.begin(), addons.enabled.end(), addon_id) == addons.enabled.end())
            return make_error("Аддон " + addon_id + " выключен");
        auto installed = find_addon(addon_id);
        if (!installed)
            return make_error("Нет аддона " + addon_id);
        auto& actions = installed->manifest.daemon.actions;
        auto found = std::find_if(actions.begin(), actions.end(), [&](const AddonAction& a) { return a.id == action_id; });
        if (found == actions.end())
            return make_error("Нет действия " + action_id + " у аддона " + addon_id);
        // Without stored values vars stays empty, and a placeholder in a shell command is then
        // left as written.
        if (auto settings = addons.values.find(addon_id); settings != addons.values.end())
            vars = placeholder_map(settings->second);
        name = installed->manifest.name;
        // Copied because found points into installed, which ends with this block while the action
        // runs after it.
        action = clone_action(found->action);
    }
    // Runs after the block has let installs go on, so a slow action, such as an HTTP call waiting
    // for its 20-second limit, does not hold them up.
    auto result = TRY(perform_action(action, vars));
    state.log->log("info", "Аддон " + log_text(name) + ": " + log_text(action_id) + " -> " + log_text(result));
    // The reply carries the manifest's display name, not the id: an addon named "Lamp" that opened
    // an address answers "Lamp: opened".
    return name + ": " + result;
}

}  // namespace trv
