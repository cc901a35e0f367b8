// Readers of what "playerctl" prints (player list, one-line track metadata) and the small texts the
// media routes derive from them (cover-art id, seek position). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// The "--format" template of the metadata read: seven fields, each markup-escaped by the tool and
// separated by U+001F. The escaping writes every control character as a reference ("&#x1f;"), so no text
// a player reports (a web page's title, a file's tags) can hold the separator and move a later field.
inline constexpr char k_track_separator = '\x1f';
inline constexpr std::string_view k_track_format
    = "{{markup_escape(title)}}\x1f{{markup_escape(artist)}}\x1f{{markup_escape(album)}}\x1f"
      "{{markup_escape(mpris:artUrl)}}\x1f{{markup_escape(mpris:length)}}\x1f{{markup_escape(position)}}\x1f"
      "{{markup_escape(volume)}}";

struct TrackInfo {
    std::string title;
    std::string artist;
    std::string album;
    std::string art_url;
    double length = 0.0;    // seconds
    double position = 0.0;  // seconds, never past a known length
    std::optional<double> player_volume;
};

// A decimal floating-point number filling the whole text (optional sign, exponent, "inf", "nan").
std::optional<double> parse_decimal_float(std::string_view text);

// "playerctl -l": one player per line, trimmed, blank lines dropped.
std::vector<std::string> parse_player_list(std::string_view output);

// One line printed with k_track_format (its line end already removed or not): exactly seven fields, each
// unescaped and trimmed; an empty title keeps the other fields in place. Nothing when the line holds
// another number of separators: then it was not written by that template, and no field can be trusted.
std::optional<TrackInfo> parse_track(std::string_view line);

// A time as the player reports it, in seconds. MPRIS gives microseconds; values up to 100000 are taken
// as seconds already.
double seconds_from_player_time(double value);

// 16 lower-case hex digits naming a cover-art address (empty for an empty address).
std::string art_id(std::string_view art_url);

// The "seek" position handed to playerctl (three decimals, never negative) and the reply's whole seconds.
std::string seek_position_text(double seconds);
std::string seek_message(double seconds);

}  // namespace trv
