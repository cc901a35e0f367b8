// The numbers and small texts the media routes derive from what the players report (track times,
// cover-art id, seek position). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

// A track's length and position in seconds.
struct TrackTimes {
    double length = 0.0;
    double position = 0.0;  // never past a known length
};

// A decimal floating-point number filling the whole text (optional sign, exponent, "inf", "nan").
std::optional<double> parse_decimal_float(std::string_view text);

// The length and position a player reports, in seconds: negative values are 0; a length above 100000 is
// taken as microseconds, and then the position too, also in the first tenth of a second, where its value
// alone would read as seconds; smaller values are seconds already. A position past a known length is the
// length.
TrackTimes track_times(double length, double position);

// A time as the player reports it, in seconds. MPRIS gives microseconds; values up to 100000 are taken
// as seconds already.
double seconds_from_player_time(double value);

// 16 lower-case hex digits naming a cover-art address (empty for an empty address).
std::string art_id(std::string_view art_url);

// The "seek" position handed to playerctl (three decimals, never negative) and the reply's whole seconds.
std::string seek_position_text(double seconds);
std::string seek_message(double seconds);

}  // namespace trv
