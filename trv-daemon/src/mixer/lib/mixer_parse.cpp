/*
 * Scans the text that wpctl, pactl and amixer print and picks out levels, mute flags and sink
 * names, working on views and copying only what is returned. The pactl and amixer volumes go
 * through parse_byte_decimal, and the sink listing reuses the single-value pactl readers, so a
 * change to one of those also changes what a listing yields.
 */
#include "mixer/lib/mixer_parse.hpp"

#include "media/lib/media_parse.hpp"
#include "trv/text.hpp"

#include <cmath>

namespace trv {

namespace {

constexpr uint8_t k_volume_cap = 150;  // percent; wpctl and pactl report boosts above full scale

constexpr std::string_view k_description_prefix = "* node.description = ";

// The text up to the first "%", or all of it when there is none.
std::string_view before_percent(std::string_view text) { return text.substr(0, text.find('%')); }

}  // namespace

std::optional<uint8_t> parse_byte_decimal(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // Three digits at most keep the sum within 999, so it cannot overflow before the check against
    // 255; "0075" is refused for its length.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    unsigned value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(ch - '0');
    }
    if (value > 255)
        return std::nullopt;
    return static_cast<uint8_t>(value);
}

MixerLevel parse_wpctl_volume(std::string_view output)
{
    MixerLevel level;
    level.muted = output.find("MUTED") != std::string_view::npos;
    for (auto word : split_whitespace(output)) {
        auto number = parse_decimal_float(word);
        if (!number)
            continue;
        double percent = std::round(*number * 100.0);  // halves away from zero
        // Negated because NaN fails every comparison; the cast below then sees only 1 to 149, as
        // converting a double outside the byte range is undefined.
        if (!(percent > 0))
            level.volume = 0;  // also NaN
        else
            level.volume = percent >= k_volume_cap ? k_volume_cap : static_cast<uint8_t>(percent);
        break;
    }
    return level;
}

uint8_t parse_pactl_volume(std::string_view output)
{
    // For "front-left: 48000 / 73% / -8 dB" the head ends in " 73", so the word after its last
    // space is 73.
    auto head = before_percent(output);
    auto space = head.rfind(' ');
    auto word = space == std::string_view::npos ? head : head.substr(space + 1);
    uint8_t volume = parse_byte_decimal(word).value_or(0);
    return volume > k_volume_cap ? k_volume_cap : volume;
}

bool parse_pactl_mute(std::string_view output) { return output.find("yes") != std::string_view::npos; }

MixerLevel parse_amixer_volume(std::string_view output)
{
    MixerLevel level;
    level.muted = output.find("[off]") != std::string_view::npos;
    // Each pass tries the text before the next "[", then steps past it: "Playback 48000 [73%]
    // [on]" fails on "Playback 48000" and then reads 73. Without a further bracket the remainder
    // is tried once and the loop ends.
    while (true) {
        auto bracket = output.find('[');
        auto piece = trim(before_percent(output.substr(0, bracket)));
        if (!piece.empty()) {
            if (auto volume = parse_byte_decimal(piece)) {
                level.volume = *volume;
                break;
            }
        }
        if (bracket == std::string_view::npos)
            break;
        output.remove_prefix(bracket + 1);
    }
    return level;
}

std::string parse_wpctl_description(std::string_view output)
{
    for (auto raw : split_lines(output)) {
        auto line = trim(raw);
        // Trimming also takes the prefix's final space from a line with no value, so such a line
        // does not match.
        if (line.size() < k_description_prefix.size() || !line.starts_with(k_description_prefix))
            continue;
        auto value = line.substr(k_description_prefix.size());
        while (value.starts_with('"'))
            value.remove_prefix(1);
        while (value.ends_with('"'))
            value.remove_suffix(1);
        return std::string(value);
    }
    return {};
}

std::vector<std::string> parse_short_sinks(std::string_view output)
{
    std::vector<std::string> sinks;
    for (auto line : split_lines(output)) {
        auto tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue;
        auto rest = line.substr(tab + 1);
        // With no second tab, find gives npos and the rest of the line is the name.
        sinks.emplace_back(rest.substr(0, rest.find('\t')));
    }
    return sinks;
}

std::vector<PactlSink> parse_pactl_sinks(std::string_view output)
{
    std::vector<PactlSink> sinks;
    // These limit each block to its first line of a kind, and every header resets them.
    bool named = false, read_mute = false, read_volume = false;
    for (auto line : split_lines(output)) {
        if (line.starts_with("Sink #")) {
            sinks.emplace_back();
            named = read_mute = read_volume = false;
            continue;
        }
        auto text = trim(line);
        // Text before the first header belongs to no sink, and back() on an empty vector is
        // undefined.
        if (sinks.empty())
            continue;
        // Taken anew for each line, since adding a sink may move the earlier ones.
        PactlSink& sink = sinks.back();
        if (!named && text.starts_with("Name:")) {
            sink.name = std::string(trim(text.substr(5)));
            named = true;
        } else if (!read_mute && text.starts_with("Mute:")) {
            sink.muted = parse_pactl_mute(text);
            read_mute = true;
        } else if (!read_volume && text.starts_with("Volume:")) {
            sink.volume = parse_pactl_volume(text);
            read_volume = true;
        }
    }
    return sinks;
}

}  // namespace trv
