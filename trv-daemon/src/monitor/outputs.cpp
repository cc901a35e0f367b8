/*
 * Works out the running desktop and its outputs by reading environment variables and running the
 * desktop's command line tools. list_outputs takes the name from detect_compositor, lets own_probe
 * pick the matching probe, then tries the general fallbacks until one yields outputs. Each probe
 * runs a tool through run_probe and hands the text to a parser, so failures travel as a Result and
 * turn into an empty list on the way up. The last steps guarantee at least one output and a
 * primary one.
 */
#include "monitor/outputs.hpp"

#include "trv/config_enums.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace trv {

namespace {

// Probes run while the daemon starts and while a session starts: a hung tool must not hold either.
constexpr std::chrono::milliseconds k_probe_deadline { 3000 };

// A variable set to an empty string still counts as set.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

Result<std::string> run_probe(const std::string& program, std::vector<std::string> args)
{
    return run_capture(RunOptions { .program = program, .args = std::move(args), .deadline = k_probe_deadline });
}

bool tool_answers(const std::string& program, std::vector<std::string> args)
{
    // The lookup comes first, so a tool that is not installed costs no launch and no deadline.
    return which(program) && run_probe(program, std::move(args)).ok();
}

OutputInfo default_output()
{
    return OutputInfo {
        .name = "screen",
        .description = "Основной экран",
        .width = k_screen_defaults.width,
        .height = k_screen_defaults.height,
        .refresh = 60.0f,
        .scale = 1.0f,
        .primary = true,
        .virtual_output = false,
        .enabled = true,
    };
}

std::vector<OutputInfo> own_probe(const std::string& compositor)
{
    // Starts as an empty success, so desktops without a branch here ("gnome", "wayland",
    // "unknown") end up like a failed probe and leave the work to the fallbacks.
    Result<std::vector<OutputInfo>> found = std::vector<OutputInfo> {};
    if (compositor == "niri")
        found = niri_outputs();
    else if (compositor == "hyprland")
        found = hyprland_outputs();
    else if (compositor == "sway")
        found = sway_outputs();
    else if (compositor == "kde")
        found = kde_outputs();
    else if (compositor == "x11")
        found = xrandr_outputs();
    return found.ok() ? std::move(found).value() : std::vector<OutputInfo> {};
}

void mark_primary(std::vector<OutputInfo>& outputs)
{
    if (std::any_of(outputs.begin(), outputs.end(), [](const OutputInfo& o) { return o.primary; }))
        return;
    // Needs a non-empty list, since front() is the last resort. With outputs at (1920, 0) and (0,
    // 0) the second becomes primary.
    auto at_origin = std::find_if(outputs.begin(), outputs.end(), [](const OutputInfo& o) { return o.x == 0 && o.y == 0; });
    (at_origin != outputs.end() ? *at_origin : outputs.front()).primary = true;
}

}  // namespace

std::string detect_compositor()
{
    if (env_set("NIRI_SOCKET") || tool_answers("niri", { "msg", "version" }))
        return "niri";
    if (env_set("HYPRLAND_INSTANCE_SIGNATURE") || tool_answers("hyprctl", { "version" }))
        return "hyprland";
    if (env_set("SWAYSOCK"))
        return "sway";
    std::string desktop;
    // The value may be a list such as "ubuntu:GNOME", so it is lowered and searched for a part;
    // invalid UTF-8 leaves it empty.
    if (const char* value = std::getenv("XDG_CURRENT_DESKTOP"); value && is_valid_utf8(value))
        desktop = ascii_lower(value);
    if (desktop.find("kde") != std::string::npos || env_set("KDE_FULL_SESSION"))
        return "kde";
    if (desktop.find("gnome") != std::string::npos)
        return "gnome";
    // Asked before DISPLAY, which XWayland also sets inside a Wayland session; the other order
    // would report "x11" there.
    if (env_set("WAYLAND_DISPLAY"))
        return "wayland";
    if (env_set("DISPLAY"))
        return "x11";
    return "unknown";
}

ScreenOutputs list_outputs()
{
    ScreenOutputs found { .compositor = detect_compositor() };
    found.outputs = own_probe(found.compositor);
    // An empty success counts like a failure: the loop goes on until some probe lists an output.
    for (auto fallback : { niri_outputs, hyprland_outputs, xrandr_outputs }) {
        if (!found.outputs.empty())
            break;
        if (auto listed = fallback(); listed.ok())
            found.outputs = std::move(listed).value();
    }
    // Must precede mark_primary, which reads front().
    if (found.outputs.empty())
        found.outputs.push_back(default_output());
    mark_primary(found.outputs);
    return found;
}

// In these probes TRY returns a failed run to the caller before the parser sees any text.
Result<std::vector<OutputInfo>> niri_outputs() { return parse_niri_outputs(TRY(run_probe("niri", { "msg", "--json", "outputs" }))); }

Result<std::vector<OutputInfo>> hyprland_outputs() { return parse_hyprland_outputs(TRY(run_probe("hyprctl", { "-j", "monitors" }))); }

Result<std::vector<OutputInfo>> sway_outputs() { return parse_sway_outputs(TRY(run_probe("swaymsg", { "-t", "get_outputs", "-r" }))); }

Result<std::vector<OutputInfo>> kde_outputs() { return parse_kde_outputs(TRY(run_probe("kscreen-doctor", { "-j" }))); }

Result<std::vector<OutputInfo>> xrandr_outputs() { return parse_xrandr_outputs(TRY(run_probe("xrandr", { "--query" }))); }

std::optional<std::string> niri_output_mode(const std::string& output, uint32_t width, uint32_t height)
{
    auto text = run_probe("niri", { "msg", "--json", "outputs" });
    if (!text.ok())
        return std::nullopt;
    return pick_niri_mode(*text, output, width, height);
}

bool niri_output_active(const std::string& output)
{
    auto text = run_probe("niri", { "msg", "--json", "outputs" });
    return text.ok() && niri_output_active_in(*text, output);
}

}  // namespace trv
