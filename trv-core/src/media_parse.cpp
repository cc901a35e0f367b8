#include "trv/media_parse.hpp"

#include "trv/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace trv {

static_assert(k_track_format.size() == 88);

namespace {

constexpr double k_time_unit_threshold = 100000.0;  // larger values are microseconds
constexpr double k_microseconds = 1000000.0;

// Two fields in seconds; a number that does not read, or a negative one, is 0.
double read_time(std::string_view text)
{
    auto value = parse_decimal_float(text).value_or(0.0);
    return value < 0 ? 0.0 : value;
}

std::string fixed_decimals(double value, int decimals)
{
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

}  // namespace

std::optional<double> parse_decimal_float(std::string_view text)
{
    // from_chars takes no leading "+"; one is allowed before digits, a point or a name like "inf".
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ptr != end)
        return std::nullopt;
    // Out of range is still a number: strtod gives the infinity or the zero it stands for.
    if (ec == std::errc::result_out_of_range)
        return std::strtod(std::string(text).c_str(), nullptr);
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

std::vector<std::string> parse_player_list(std::string_view output)
{
    std::vector<std::string> players;
    for (auto line : split_lines(output)) {
        auto name = trim(line);
        if (!name.empty())
            players.emplace_back(name);
    }
    return players;
}

TrackInfo parse_track(std::string_view line)
{
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    TrackInfo track;
    std::string* texts[] = { &track.title, &track.artist, &track.album, &track.art_url };
    for (size_t index = 0; index < 7; ++index) {
        auto tab = line.find('\t');
        auto piece = trim(line.substr(0, tab));
        if (index < 4)
            *texts[index] = std::string(piece);
        else if (index == 4)
            track.length = read_time(piece);
        else if (index == 5)
            track.position = read_time(piece);
        else
            track.player_volume = parse_decimal_float(piece);
        if (tab == std::string_view::npos)
            break;
        line.remove_prefix(tab + 1);
    }
    // A player that gives the length in microseconds gives the position in them too, also in the first
    // tenth of a second, where the value alone would read as seconds.
    bool microseconds = track.length > k_time_unit_threshold;
    track.length = seconds_from_player_time(track.length);
    if (track.position > 0)
        track.position = microseconds ? track.position / k_microseconds : seconds_from_player_time(track.position);
    if (track.length > 0 && track.position > track.length)
        track.position = track.length;
    return track;
}

double seconds_from_player_time(double value)
{
    return value > k_time_unit_threshold ? value / k_microseconds : value;
}

std::string art_id(std::string_view art_url)
{
    if (art_url.empty())
        return {};
    uint64_t hash = 0;
    for (unsigned char byte : art_url)
        hash = hash * 1099511628211ULL + byte;
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
    return buffer;
}

std::string seek_position_text(double seconds) { return fixed_decimals(std::max(seconds, 0.0), 3); }

std::string seek_message(double seconds) { return fixed_decimals(std::max(seconds, 0.0), 0) + " с"; }

}  // namespace trv
