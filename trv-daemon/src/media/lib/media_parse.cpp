#include "media/lib/media_parse.hpp"

#include "trv/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace trv {

namespace {

constexpr double k_time_unit_threshold = 100000.0;  // larger values are microseconds
constexpr double k_microseconds = 1000000.0;

// Two fields in seconds; a number that does not read, or a negative one, is 0.
double read_time(std::string_view text)
{
    auto value = parse_decimal_float(text).value_or(0.0);
    return value < 0 ? 0.0 : value;
}

// The text a reference ("amp", "#x1f", "#31") stands for; nothing for any other name, a code point
// outside Unicode or NUL, which the tool never writes.
std::optional<std::string> reference_text(std::string_view name)
{
    constexpr std::pair<std::string_view, std::string_view> k_named[] = {
        { "amp", "&" }, { "lt", "<" }, { "gt", ">" }, { "quot", "\"" }, { "apos", "'" },
    };
    for (auto [key, text] : k_named) {
        if (name == key)
            return std::string(text);
    }
    if (!name.starts_with('#') || name.size() < 2)
        return std::nullopt;
    name.remove_prefix(1);
    bool hex = name.front() == 'x' || name.front() == 'X';
    if (hex)
        name.remove_prefix(1);
    uint32_t code = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), code, hex ? 16 : 10);
    if (name.empty() || error != std::errc() || end != name.data() + name.size() || code == 0 || code > 0x10FFFF
        || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    std::string out;
    append_utf8(out, code);
    return out;
}

// The longest reference name looked for after an "&" ("#x10ffff"), so a text full of "&" stays linear.
constexpr size_t k_max_reference = 8;

std::string markup_unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&')) {
        out.append(text.substr(0, amp));
        text.remove_prefix(amp + 1);
        size_t end = text.substr(0, k_max_reference + 1).find(';');
        auto decoded = end == std::string_view::npos ? std::nullopt : reference_text(text.substr(0, end));
        if (decoded) {
            out += *decoded;
            text.remove_prefix(end + 1);
        } else {
            out += '&';
        }
    }
    out.append(text);
    return out;
}

std::string field_text(std::string_view piece) { return trim_copy(markup_unescape(piece)); }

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

std::optional<TrackInfo> parse_track(std::string_view line)
{
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    std::string_view pieces[7];
    if (static_cast<size_t>(std::count(line.begin(), line.end(), k_track_separator)) != std::size(pieces) - 1)
        return std::nullopt;
    for (auto& piece : pieces) {
        auto end = line.find(k_track_separator);
        piece = line.substr(0, end);
        line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    }
    TrackInfo track;
    track.title = field_text(pieces[0]);
    track.artist = field_text(pieces[1]);
    track.album = field_text(pieces[2]);
    track.art_url = field_text(pieces[3]);
    track.length = read_time(field_text(pieces[4]));
    track.position = read_time(field_text(pieces[5]));
    track.player_volume = parse_decimal_float(field_text(pieces[6]));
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
