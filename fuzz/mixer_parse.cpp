// Feeds one text to every reader of mixer and player tool output: none may crash, read out of bounds or
// produce a value outside its range.
#include "trv/media_parse.hpp"
#include "trv/mixer_parse.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    (void)trv::parse_player_list(text);
    auto track = trv::parse_track(text);
    if (track.length < 0 || track.position < 0 || (track.length > 0 && track.position > track.length))
        std::abort();
    if (trv::art_id(track.art_url).size() != (track.art_url.empty() ? 0u : 16u))
        std::abort();
    return 0;
}
