#include "media/lib/media_parse.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace trv {

namespace {

constexpr double k_time_unit_threshold = 100000.0;  // larger values are microseconds
constexpr double k_microseconds = 1000000.0;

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

TrackTimes track_times(double length, double position)
{
    // Written so that a value that is no number at all (NaN) is 0 as well.
    length = length > 0 ? length : 0.0;
    position = position > 0 ? position : 0.0;
    bool microseconds = length > k_time_unit_threshold;
    TrackTimes times { .length = seconds_from_player_time(length), .position = position };
    if (position > 0)
        times.position = microseconds ? position / k_microseconds : seconds_from_player_time(position);
    if (times.length > 0 && times.position > times.length)
        times.position = times.length;
    return times;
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
