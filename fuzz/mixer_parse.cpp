// Feeds one text to every reader of mixer tool output: none may crash, read out of bounds or produce a
// value outside its range.
#include "mixer/lib/mixer_parse.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (trv::parse_wpctl_volume(text).volume > 150 || trv::parse_pactl_volume(text) > 150)
        std::abort();
    (void)trv::parse_pactl_mute(text);
    (void)trv::parse_amixer_volume(text);
    auto description = trv::parse_wpctl_description(text);
    if (description.size() > text.size())
        std::abort();
    for (const auto& sink : trv::parse_short_sinks(text)) {
        if (sink.find('\t') != std::string::npos)
            std::abort();
    }
    for (const auto& sink : trv::parse_pactl_sinks(text)) {
        if (sink.volume > 150 || sink.name.size() > text.size() || sink.name.find('\n') != std::string::npos)
            std::abort();
    }
    return 0;
}
