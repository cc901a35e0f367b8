// Readers of what the mixer tools (wpctl, pactl, amixer) print. Pure functions of the text: output that
// does not parse gives the defaults (volume 0, not muted, empty names), never an error. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct MixerLevel {
    uint8_t volume = 0;  // percent of full scale
    bool muted = false;
};

// "wpctl get-volume": the first word that reads as a number, times 100 and rounded, capped at 150;
// muted when "MUTED" appears anywhere.
MixerLevel parse_wpctl_volume(std::string_view output);
// "pactl get-sink-volume": the word just before the first "%", as a byte, capped at 150.
uint8_t parse_pactl_volume(std::string_view output);
// "pactl get-sink-mute": muted when the output says "yes".
bool parse_pactl_mute(std::string_view output);
// "amixer get Master": the first "[N%]" that reads as a byte (no cap); muted when "[off]" appears.
MixerLevel parse_amixer_volume(std::string_view output);
// "wpctl inspect": the value of the "* node.description = " line without its quotes; empty when absent.
std::string parse_wpctl_description(std::string_view output);
// "pactl list short sinks": the second tab-separated column of every line that has a tab.
std::vector<std::string> parse_short_sinks(std::string_view output);

// One sink of "pactl list sinks".
struct PactlSink {
    std::string name;
    uint8_t volume = 0;  // percent, read as parse_pactl_volume reads its line
    bool muted = false;
};
// "pactl list sinks" as the C locale writes it: one record per "Sink #" block, from the block's first
// "Name:", "Mute:" and "Volume:" lines (never "Base Volume:"), in the listed order.
std::vector<PactlSink> parse_pactl_sinks(std::string_view output);

// An unsigned byte in decimal with an optional leading "+"; nothing when empty, not digits or above 255.
std::optional<uint8_t> parse_byte_decimal(std::string_view text);

}  // namespace trv
