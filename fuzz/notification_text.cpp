// Notification texts from other programs: markup stripping, dbus-monitor's output, and picture bytes.
#include "notifications/images.hpp"
#include "notifications/markup.hpp"
#include "notifications/monitor_parse.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Gives the whole input to the markup, unescape and image readers, and its lines in order to a
// single MonitorParser, ended by finish().
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)trv::strip_markup(text);
    (void)trv::unescape_monitor_string(text);
    trv::MonitorParser parser;
    size_t start = 0;
    // With <=, empty input still feeds one empty line, and "a\n" feeds "a", then "".
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        (void)parser.feed(text.substr(start, end - start));
        start = end + 1;
    }
    (void)parser.finish();
    (void)trv::load_scaled_image(text, trv::k_icon_picture_limit);
    return 0;
}
