// Notification markup to plain text: the small tag language of desktop notifications and its
// character references. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trv {

// The text with known tags removed (br gives a line feed, img its alt text), unknown tags kept as
// written and references decoded. White space is left as it is.
std::string strip_markup(std::string_view text);

// The character a reference name (the text between "&" and ";") stands for, as UTF-8.
std::optional<std::string> decode_entities(std::string_view name);

}  // namespace trv
