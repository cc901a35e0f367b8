// Feeds one text to every reader of mixer and player tool output: none may crash, read out of bounds or
// produce a value outside its range. The text's first four lines also go through the track line as the
// player tool writes them, escaped: each must come back whole in its own field.
#include "media/lib/media_parse.hpp"
#include "mixer/lib/mixer_parse.hpp"
#include "trv/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// What the tool's markup_escape writes: the five markup characters and the control characters as references.
std::string markup_escape(std::string_view text)
{
    std::string out;
    for (char ch : text) {
        auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if ((byte < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || byte == 0x7f)
                out += std::string("&#x") + "0123456789abcdef"[byte / 16] + "0123456789abcdef"[byte % 16] + ";";
            else
                out += ch;
        }
    }
    return out;
}

void check_round_trip(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return;  // bus texts hold no NUL
    std::string_view fields[4];
    for (auto& field : fields) {
        auto end = text.find('\n');
        field = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    std::string line;
    for (auto field : fields)
        line += markup_escape(field) + trv::k_track_separator;
    line += "240\x1f" "1\x1f" "1";
    auto track = trv::parse_track(line);
    if (!track || track->title != trv::trim(fields[0]) || track->artist != trv::trim(fields[1])
        || track->album != trv::trim(fields[2]) || track->art_url != trv::trim(fields[3]) || track->length != 240)
        std::abort();
}

}  // namespace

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
    if (auto track = trv::parse_track(text)) {
        if (track->length < 0 || track->position < 0 || (track->length > 0 && track->position > track->length))
            std::abort();
        if (trv::art_id(track->art_url).size() != (track->art_url.empty() ? 0u : 16u))
            std::abort();
    }
    check_round_trip(text);
    return 0;
}
