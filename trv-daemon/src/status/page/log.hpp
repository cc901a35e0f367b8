// The log page's pure parts: the level column's text and colour, and the display cut of a message
// (a message may be as long as a request body; wrapping it every frame must stay cheap).
#pragma once

#include "gui/theme/palette.hpp"

#include <string>
#include <string_view>

namespace trv {

constexpr size_t k_log_row_chars = 2000;

// What the log page keeps between frames.
struct LogPageState {
    bool follow = true;  // scroll to the newest entry while the view is at the end
};

// The level right-aligned in five characters (" info", " warn", "error"); a longer level whole.
std::string log_level_text(std::string_view level);
// `warn` for "warn", `err` for "error", `text_muted` for anything else (case-sensitive).
Rgba log_level_colour(std::string_view level, const ThemePalette& palette);

}  // namespace trv
