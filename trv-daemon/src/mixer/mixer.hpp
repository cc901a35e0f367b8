// Output volume and screen brightness through the desktop's own tools. Stateless: every call looks the
// mixer tools up again (wpctl while PipeWire answers, then pactl, then amixer; the first found serves the
// whole call) and runs them on the caller's thread, so concurrent calls just run their tools side by side.
#pragma once

#include "trv/result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct MediaStatus;

// Reads behind the media status give up after this long: a hung tool is a failed read.
inline constexpr std::chrono::milliseconds k_tool_read_deadline { 5'000 };

enum class MixerTool { Wpctl, Pactl, Amixer };

struct VolumeState {
    uint8_t volume = 0;  // percent: 0-150 (wpctl, pactl), 0-255 (amixer)
    bool muted = false;
    std::string sink;  // default output: pactl's name, wpctl's description, or "Master"
};

// Runs a tool that only reads, with k_tool_read_deadline.
Result<std::string> run_tool_read(const std::string& program, std::vector<std::string> args);

std::optional<MixerTool> available_mixer();

// Sets the default output to min(percent, 100) and unmutes it; answers the applied "N%".
Result<std::string> set_volume_percent(uint8_t percent);
// wpctl steps by 5% in the delta's direction ("звук 5%+") up to 100 %; the others set current + delta.
Result<std::string> change_volume_by(int32_t delta);
// A relative step such as "5%+" (wpctl takes it as is, up to 100 %; pactl and amixer step 5% in its direction).
Result<std::string> step_volume(std::string_view step);
Result<std::string> toggle_mute();
Result<VolumeState> run_volume_command();
// Never fails: empty when no tool tells.
std::string default_sink_name();
// Fills volume, muted and sink (kept on a failed read) and replaces sinks (empty without pactl). With
// pactl as the mixer it takes two runs: the default sink's name and one listing of every sink. The media
// status copies these from a VolumeCache, which calls this in the background.
void refresh_volume_status(MediaStatus& status);

// brightnessctl "set" with "N%+" or "N%-".
Result<std::string> step_brightness(int32_t delta);

inline constexpr std::string_view k_no_mixer = "нет wpctl, pactl или amixer";
// The step and toggle operations name the same lack with a capital letter.
inline constexpr std::string_view k_no_mixer_capital = "Нет wpctl, pactl или amixer";

}  // namespace trv
