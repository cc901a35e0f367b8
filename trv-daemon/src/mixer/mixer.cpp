#include "mixer/mixer.hpp"

#include "audio/sound_server.hpp"
#include "media/media.hpp"
#include "mixer/lib/mixer_parse.hpp"
#include "trv/process.hpp"

#include <algorithm>

namespace trv {

namespace {

constexpr const char* k_wpctl_sink = "@DEFAULT_AUDIO_SINK@";
constexpr const char* k_pactl_sink = "@DEFAULT_SINK@";
constexpr const char* k_amixer_control = "Master";
constexpr uint8_t k_fallback_volume = 50;  // percent, when a relative change cannot read the level
// wpctl's relative steps have no ceiling of their own; the status's range, and pactl's path, end at 100 %.
constexpr const char* k_wpctl_step_limit = "1.0";

// Runs a tool that changes something; its own failure text is the caller's.
Result<std::string> run_tool(const std::string& program, std::vector<std::string> args)
{
    return run_capture(RunOptions { .program = program, .args = std::move(args) });
}

const char* tool_name(MixerTool tool)
{
    switch (tool) {
    case MixerTool::Wpctl:
        return "wpctl";
    case MixerTool::Pactl:
        return "pactl";
    case MixerTool::Amixer:
        return "amixer";
    }
    return "";
}

// wpctl talks to PipeWire alone: installed beside a running PulseAudio it fails every call, so it counts
// only while PipeWire answers. A tool whose server runs and then fails still fails the operation.
bool tool_available(MixerTool tool)
{
    return which(tool_name(tool)) && (tool != MixerTool::Wpctl || pipewire_answers());
}

Result<std::string> set_command(MixerTool tool, const std::string& level)
{
    switch (tool) {
    case MixerTool::Wpctl:
        return run_tool("wpctl", { "set-volume", k_wpctl_sink, level });
    case MixerTool::Pactl:
        return run_tool("pactl", { "set-sink-volume", k_pactl_sink, level });
    case MixerTool::Amixer:
        return run_tool("amixer", { "sset", k_amixer_control, level });
    }
    return make_error(std::string(k_no_mixer));
}

// The unmute after a set; its outcome never changes the set's result.
void unmute_after_set(MixerTool tool)
{
    switch (tool) {
    case MixerTool::Wpctl:
        if (auto state = run_volume_command(); state.ok() && state->muted)
            (void)run_tool("wpctl", { "set-mute", k_wpctl_sink, "0" });
        break;
    case MixerTool::Pactl:
        (void)run_tool("pactl", { "set-sink-mute", k_pactl_sink, "0" });
        break;
    case MixerTool::Amixer:
        (void)run_tool("amixer", { "sset", k_amixer_control, "unmute" });
        break;
    }
}

Result<VolumeState> read_pactl()
{
    auto volume = TRY(run_tool_read("pactl", { "get-sink-volume", k_pactl_sink }));
    VolumeState state { .volume = parse_pactl_volume(volume) };
    auto mute = run_tool_read("pactl", { "get-sink-mute", k_pactl_sink });
    state.muted = mute.ok() && parse_pactl_mute(*mute);
    state.sink = default_sink_name();
    return state;
}

// pactl alone fills the status in two runs instead of four: the default sink's name, and one listing of
// every sink with its volume and mute, in the C locale, whose field names the reader knows. A failed
// listing keeps the three fields and empties the sinks; a default sink that is not listed keeps them.
// (The two run one after the other: the status reads them in the background, where no request waits.)
void refresh_from_pactl_listing(MediaStatus& status)
{
    auto name = run_tool_read("pactl", { "get-default-sink" });
    auto list = run_capture(RunOptions { .program = "pactl", .args = { "list", "sinks" }, .deadline = k_tool_read_deadline,
        .env = { { "LC_ALL", "C" } } });
    status.sinks.clear();
    if (!list.ok())
        return;
    for (auto& sink : parse_pactl_sinks(*list)) {
        if (name.ok() && sink.name == *name) {
            status.volume = sink.volume;
            status.muted = sink.muted;
            status.sink = sink.name;
        }
        status.sinks.push_back(std::move(sink.name));
    }
}

}  // namespace

Result<std::string> run_tool_read(const std::string& program, std::vector<std::string> args)
{
    return run_capture(RunOptions { .program = program, .args = std::move(args), .deadline = k_tool_read_deadline });
}

std::optional<MixerTool> available_mixer()
{
    for (auto tool : { MixerTool::Wpctl, MixerTool::Pactl, MixerTool::Amixer }) {
        if (tool_available(tool))
            return tool;
    }
    return std::nullopt;
}

Result<std::string> set_volume_percent(uint8_t percent)
{
    std::string level = std::to_string(std::min<unsigned>(percent, 100)) + "%";
    auto tool = available_mixer();
    if (!tool)
        return make_error(std::string(k_no_mixer));
    TRY(set_command(*tool, level));
    unmute_after_set(*tool);
    return level;
}

Result<std::string> change_volume_by(int32_t delta)
{
    if (tool_available(MixerTool::Wpctl)) {
        std::string step = delta < 0 ? "5%-" : "5%+";
        TRY(run_tool("wpctl", { "set-volume", "-l", k_wpctl_step_limit, k_wpctl_sink, step }));
        return "звук " + step;
    }
    auto state = run_volume_command();
    int64_t current = state.ok() ? state->volume : k_fallback_volume;
    return set_volume_percent(static_cast<uint8_t>(std::clamp<int64_t>(current + delta, 0, 100)));
}

Result<std::string> step_volume(std::string_view step)
{
    bool up = step.ends_with('+');
    auto tool = available_mixer();
    if (!tool)
        return make_error(std::string(k_no_mixer_capital));
    switch (*tool) {
    case MixerTool::Wpctl:
        TRY(run_tool("wpctl", { "set-volume", "-l", k_wpctl_step_limit, k_wpctl_sink, std::string(step) }));
        break;
    case MixerTool::Pactl:
        TRY(run_tool("pactl", { "set-sink-volume", k_pactl_sink, up ? "+5%" : "-5%" }));
        break;
    case MixerTool::Amixer:
        TRY(run_tool("amixer", { "sset", k_amixer_control, up ? "5%+" : "5%-" }));
        break;
    }
    return std::string("volume");
}

Result<std::string> toggle_mute()
{
    auto tool = available_mixer();
    if (!tool)
        return make_error(std::string(k_no_mixer_capital));
    switch (*tool) {
    case MixerTool::Wpctl:
        TRY(run_tool("wpctl", { "set-mute", k_wpctl_sink, "toggle" }));
        break;
    case MixerTool::Pactl:
        TRY(run_tool("pactl", { "set-sink-mute", k_pactl_sink, "toggle" }));
        break;
    case MixerTool::Amixer:
        TRY(run_tool("amixer", { "sset", k_amixer_control, "toggle" }));
        break;
    }
    return std::string("mute");
}

Result<VolumeState> run_volume_command()
{
    auto tool = available_mixer();
    if (!tool)
        return make_error(std::string(k_no_mixer));
    switch (*tool) {
    case MixerTool::Wpctl: {
        auto level = parse_wpctl_volume(TRY(run_tool_read("wpctl", { "get-volume", k_wpctl_sink })));
        return VolumeState { .volume = level.volume, .muted = level.muted, .sink = default_sink_name() };
    }
    case MixerTool::Pactl:
        return read_pactl();
    case MixerTool::Amixer: {
        auto level = parse_amixer_volume(TRY(run_tool_read("amixer", { "get", k_amixer_control })));
        return VolumeState { .volume = level.volume, .muted = level.muted, .sink = k_amixer_control };
    }
    }
    return make_error(std::string(k_no_mixer));
}

std::string default_sink_name()
{
    if (which("pactl")) {
        if (auto name = run_tool_read("pactl", { "get-default-sink" }); name.ok())
            return *name;
    }
    if (!tool_available(MixerTool::Wpctl))
        return {};
    auto inspect = run_tool_read("wpctl", { "inspect", k_wpctl_sink });
    return inspect.ok() ? parse_wpctl_description(*inspect) : std::string();
}

void refresh_volume_status(MediaStatus& status)
{
    if (available_mixer() == MixerTool::Pactl) {
        refresh_from_pactl_listing(status);
        return;
    }
    if (auto state = run_volume_command(); state.ok()) {
        status.volume = state->volume;
        status.muted = state->muted;
        status.sink = std::move(state->sink);
    }
    status.sinks.clear();
    if (which("pactl")) {
        if (auto list = run_tool_read("pactl", { "list", "short", "sinks" }); list.ok())
            status.sinks = parse_short_sinks(*list);
    }
}

Result<std::string> step_brightness(int32_t delta)
{
    if (!which("brightnessctl"))
        return make_error("Нужен brightnessctl");
    int64_t magnitude = delta < 0 ? -static_cast<int64_t>(delta) : delta;
    std::string step = std::to_string(magnitude) + (delta < 0 ? "%-" : "%+");
    TRY(run_tool("brightnessctl", { "set", step }));
    return std::string("brightness");
}

}  // namespace trv
