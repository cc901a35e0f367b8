/*
 * Maps one command text to the feature that carries it out and returns a short message. dispatch
 * tries the fixed words, then the power actions, then the prefixes "open:", "addon:" and
 * "launch:", and the first match decides. run_remote_command wraps it and logs the command only
 * once it has succeeded.
 */
#include "actions/remote.hpp"

#include "actions/extra_monitor.hpp"
#include "actions/runner.hpp"
#include "media/media.hpp"
#include "mixer/mixer.hpp"
#include "monitor/monitor.hpp"
#include "power/power.hpp"
#include "state.hpp"
#include "trv/process.hpp"
#include "trv/shell.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

using Operation = Result<std::string> (*)(SharedState& state);

// A plain function pointer is enough because the lambdas in the table capture nothing, which also
// lets the table be constexpr.
struct FixedCommand {
    std::string_view word;
    Operation run;
};

Result<std::string> player(const char* command) { return playerctl_command(command); }

// A false result is still a success: the reply then says "screen stopped", and only a failed
// Result becomes an error.
Result<std::string> start_monitor(SharedState& state)
{
    bool running = TRY(start_configured_monitor(state, config_snapshot(*state.config).monitor));
    return std::string(running ? "screen started" : "screen stopped");
}

constexpr FixedCommand k_fixed[] = {
    { "volume_up", [](SharedState&) { return step_volume("5%+"); } },
    { "volume_down", [](SharedState&) { return step_volume("5%-"); } },
    { "volume_mute", [](SharedState&) { return toggle_mute(); } },
    { "media_play_pause", [](SharedState&) { return player("play-pause"); } },
    { "media_next", [](SharedState&) { return player("next"); } },
    { "media_prev", [](SharedState&) { return player("previous"); } },
    { "media_stop", [](SharedState&) { return player("stop"); } },
    { "monitor_stop",
        [](SharedState& state) -> Result<std::string> {
            // Nothing is read back from the stop, so the reply is the same whether or not the
            // screen was running.
            monitor_stop(*state.monitor);
            return std::string("screen stopped");
        } },
    { "monitor_start", start_monitor },
};

Result<std::string> open_address(std::string_view rest)
{
    std::string address(trim(rest));
    if (!address.starts_with("http://") && !address.starts_with("https://") && !address.starts_with("steam://"))
        return make_error("Можно открывать только http(s) или steam ссылки");
    TRY_VOID(open_url(address));
    return std::string("opened");
}

// Splits at the first colon only, so "clock:a:b" means addon "clock" and action "a:b". Without a
// colon the whole rest is the addon id and the action id is empty, which run_addon_action refuses
// with its format message.
Result<std::string> addon_action(SharedState& state, std::string_view rest)
{
    size_t colon = rest.find(':');
    std::string addon_id(rest.substr(0, colon));
    std::string action_id = colon == std::string_view::npos ? std::string() : std::string(rest.substr(colon + 1));
    return run_addon_action(state, addon_id, action_id);
}

// ASCII letters, digits, "-", "." and "_" only, so the name holds no path separator, blank or
// placeholder brace. A leading "-" is refused so that the name cannot be read as an option.
bool is_application_name(std::string_view name)
{
    return !name.empty() && !name.starts_with("-") && std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-'
            || ch == '.' || ch == '_';
    });
}

Result<std::string> launch_application(std::string_view rest)
{
    std::string name(trim(rest));
    if (!is_application_name(name))
        return make_error("Недопустимое имя приложения");
    TRY_VOID(launch_target(name));
    return std::string("launched");
}

// Fixed words must match in full and in the same letter case: "volume_up" runs, "volume_up2" goes
// on to the later checks and ends as an unknown command.
Result<std::string> dispatch(SharedState& state, const std::string& command)
{
    for (const auto& fixed : k_fixed) {
        if (command == fixed.word)
            return fixed.run(state);
    }
    if (auto power = parse_power_action(command))
        return power_action(*power);
    std::string_view text = command;
    // The number passed to substr is the length of the prefix, colon included; the two have to
    // change together.
    if (text.starts_with("open:"))
        return open_address(text.substr(5));
    if (text.starts_with("addon:"))
        return addon_action(state, text.substr(6));
    if (text.starts_with("launch:"))
        return launch_application(text.substr(7));
    return make_error("Неизвестная команда");
}

}  // namespace

Result<std::string> run_remote_command(SharedState& state, const std::string& command)
{
    // TRY returns the error from here, so a refused or failed command skips the log line below.
    auto message = TRY(dispatch(state, command));
    state.log->log("info", "Удалённая команда: " + log_text(command));
    return message;
}

}  // namespace trv
