/*
 * Carries out a power action by running command-line tools, and answers with the action's success
 * text or an error. power_action picks the helper; each helper checks with which() that a tool is
 * present before running it. The helpers differ in what a failing tool means: locking and
 * screen-off can go on to another tool, while suspend, reboot and power-off report the failure at
 * once.
 */
#include "power/power.hpp"

#include "trv/process.hpp"

namespace trv {

namespace {

struct ToolCall {
    const char* program;
    std::vector<std::string> args;
};

Result<std::string> run_tool(const ToolCall& call) { return run_capture(call.program, call.args); }

Result<std::string> lock_session()
{
    // Kept for the final message only. If xdg-screensaver is present, its result decides and this
    // text is dropped.
    std::string loginctl_error;
    if (which("loginctl")) {
        auto locked = run_tool({ "loginctl", { "lock-session" } });
        if (locked.ok())
            return std::string(power_success_text(PowerAction::Lock));
        loginctl_error = locked.error();
    }
    if (which("xdg-screensaver")) {
        TRY(run_tool({ "xdg-screensaver", { "lock" } }));
        return std::string(power_success_text(PowerAction::Lock));
    }
    std::string text = "Нет loginctl или xdg-screensaver";
    // loginctl was there and refused: its reason is what the user can act on.
    if (!loginctl_error.empty())
        text += ": loginctl: " + loginctl_error;
    return make_error(text);
}

Result<std::string> suspend()
{
    // The first program found decides: when systemctl is present but fails, TRY returns its error
    // and loginctl is not tried.
    for (const char* program : { "systemctl", "loginctl" }) {
        if (which(program)) {
            TRY(run_tool({ program, { "suspend" } }));
            return std::string(power_success_text(PowerAction::Suspend));
        }
    }
    return make_error("Нужен systemctl или loginctl");
}

// The action serves only to choose the success text; the command alone determines what systemctl
// does.
Result<std::string> systemctl(const char* command, PowerAction action)
{
    if (!which("systemctl"))
        return make_error("Нужен systemctl");
    TRY(run_tool({ "systemctl", { command } }));
    return std::string(power_success_text(action));
}

// The compositors' own switches first, in a fixed order; xset, when present, has the last word.
Result<std::string> screen_off()
{
    const ToolCall compositors[] = {
        { "niri", { "msg", "action", "power-off-monitors" } },
        { "swaymsg", { "output", "*", "power", "off" } },
        { "hyprctl", { "dispatch", "dpms", "off" } },
    };
    std::string done(power_success_text(PowerAction::ScreenOff));
    for (const auto& call : compositors) {
        // An installed switch may belong to a compositor that is not the one running, so a failure
        // just moves on to the next entry.
        if (which(call.program) && run_tool(call).ok())
            return done;
    }
    if (!which("xset"))
        return make_error("Композитор не умеет выключать экран");
    TRY(run_tool({ "xset", { "dpms", "force", "off" } }));
    return done;
}

}  // namespace

Result<std::string> power_action(PowerAction action)
{
    switch (action) {
    case PowerAction::Lock:
        return lock_session();
    case PowerAction::Suspend:
        return suspend();
    case PowerAction::Reboot:
        return systemctl("reboot", action);
    case PowerAction::PowerOff:
        return systemctl("poweroff", action);
    case PowerAction::ScreenOff:
        return screen_off();
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return make_error("Неизвестное действие питания");
}

}  // namespace trv
