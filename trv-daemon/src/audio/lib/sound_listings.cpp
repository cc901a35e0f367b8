/*
 * Turns pactl output into plain values, working either through parsed JSON arrays or through
 * tab-separated lines. An element that lacks a required field is skipped on its own, and text that
 * can't be parsed gives an empty vector rather than an error, so callers can't tell a failed
 * listing from an empty one here. Playback streams pass through parse_sink_inputs one at a time
 * and can then be reduced by distinct_by_name. The sink readers share the helpers in the unnamed
 * namespace, which hand each array object to a callback. Results own their strings, so the input
 * text may go away afterwards.
 */
#include "audio/lib/sound_listings.hpp"

#include "trv/json_reader.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace trv {

std::string json_str_prop(const nlohmann::json& properties, std::string_view key)
{
    // A properties value that is null or an array takes this exit, so callers need not check its
    // type first.
    if (!properties.is_object())
        return {};
    auto found = properties.find(key);
    if (found == properties.end())
        return {};
    if (found->is_string())
        return found->get<std::string>();
    if (found->is_array() && !found->empty() && found->front().is_string())
        return found->front().get<std::string>();
    return {};
}

std::optional<SinkInput> parse_sink_inputs(const nlohmann::json& element)
{
    if (!element.is_object())
        return std::nullopt;
    SinkInput stream;
    auto index = element.find("index");
    // 0 is a real index: PulseAudio gives it to the first stream it plays.
    bool indexed = index != element.end() && index->is_number_unsigned();
    // The cast keeps the low 32 bits, so 4294967297 would become 1.
    if (indexed)
        stream.index = static_cast<uint32_t>(index->get<uint64_t>());
    // A shared null value lets props bind by reference in both cases without copying the
    // properties; json_str_prop answers "" for it.
    static const nlohmann::json no_properties;
    auto properties = element.find("properties");
    const nlohmann::json& props = properties != element.end() ? *properties : no_properties;
    std::string application = json_str_prop(props, "application.name");
    stream.binary = json_str_prop(props, "application.process.binary");
    stream.media = json_str_prop(props, "media.name");
    // With no application.name and a binary of "mpv", the name becomes "mpv"; media.name is
    // reached only when both others are empty.
    stream.name = !application.empty() ? application : !stream.binary.empty() ? stream.binary : stream.media;
    if (!indexed || trim(stream.name).empty())
        return std::nullopt;
    return stream;
}

std::vector<SinkInput> sink_inputs_from_json(std::string_view text)
{
    auto parsed = parse_json(text);
    if (!parsed.ok() || !parsed->is_array())
        return {};
    std::vector<SinkInput> streams;
    for (const auto& element : *parsed) {
        if (auto stream = parse_sink_inputs(element))
            streams.push_back(std::move(*stream));
    }
    return streams;
}

std::vector<SinkInput> distinct_by_name(const std::vector<SinkInput>& streams)
{
    std::vector<SinkInput> kept;
    // The views point into `streams`, which stays unchanged during the loop. Views into `kept`
    // would dangle when the vector grows and moves its strings.
    std::set<std::string_view> seen;
    for (const auto& stream : streams) {
        if (seen.insert(stream.name).second)
            kept.push_back(stream);
    }
    // Byte order puts capitals before small letters, so "Zoom" sorts ahead of "firefox".
    std::stable_sort(kept.begin(), kept.end(), [](const SinkInput& a, const SinkInput& b) { return a.name < b.name; });
    return kept;
}

namespace {

// The parser stores non-negative integers as unsigned, so -1, 3.0 and "3" all count as no index.
std::optional<uint32_t> json_index(const nlohmann::json& element, std::string_view key)
{
    auto found = element.find(key);
    if (found == element.end() || !found->is_number_unsigned())
        return std::nullopt;
    return static_cast<uint32_t>(found->get<uint64_t>());
}

std::string json_text(const nlohmann::json& element, std::string_view key)
{
    auto found = element.find(key);
    return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Calls `each` with every object of a JSON array text; nothing when the text is not an array.
template<typename Each>
void for_each_object(std::string_view text, Each each)
{
    // The parsed tree lives only for this call, so `each` must copy whatever it keeps from an
    // element.
    auto parsed = parse_json(text);
    if (!parsed.ok() || !parsed->is_array())
        return;
    for (const auto& element : *parsed) {
        if (element.is_object())
            each(element);
    }
}

bool named_as(std::string_view name, std::string_view ours)
{
    if (!name.starts_with(ours))
        return false;
    std::string_view rest = name.substr(ours.size());
    // For `ours` "trv_audio", the rest ".2" passes, while "." alone, "2" and ".monitor" do not: a
    // dot needs at least one digit after it and nothing else.
    return rest.empty()
        || (rest.size() > 1 && rest[0] == '.' && std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace

std::vector<SinkEntry> sinks_from_json(std::string_view text, std::string_view our_name, std::string_view our_description)
{
    std::vector<SinkEntry> sinks;
    for_each_object(text, [&](const nlohmann::json& element) {
        auto index = json_index(element, "index");
        if (!index)
            return;
        SinkEntry sink { .index = *index, .name = json_text(element, "name"), .module_id = {}, .made_by_us = false };
        if (auto module = json_index(element, "owner_module"))
            sink.module_id = std::to_string(*module);
        // Both the name and the description have to match, so a sink that merely shares the name
        // isn't claimed.
        sink.made_by_us = named_as(sink.name, our_name) && json_text(element, "description") == our_description;
        sinks.push_back(std::move(sink));
    });
    return sinks;
}

std::vector<uint32_t> streams_on_sinks(std::string_view text, const std::vector<uint32_t>& sinks)
{
    std::vector<uint32_t> streams;
    for_each_object(text, [&](const nlohmann::json& element) {
        auto index = json_index(element, "index");
        auto sink = json_index(element, "sink");
        // A stream without a readable sink index is left out, and matches keep the order of the
        // listing.
        if (index && sink && std::find(sinks.begin(), sinks.end(), *sink) != sinks.end())
            streams.push_back(*index);
    });
    return streams;
}

std::vector<std::string> parse_short_sources(std::string_view text)
{
    std::vector<std::string> names;
    for (std::string_view line : split_lines(text)) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue;
        std::string_view field = line.substr(tab + 1);
        // For "1<tab>mic<tab>module", `field` starts as "mic<tab>module" and is cut to "mic".
        // Without a second tab, find gives npos and substr takes the whole remainder.
        field = trim(field.substr(0, field.find('\t')));
        if (!field.empty())
            names.emplace_back(field);
    }
    return names;
}

}  // namespace trv
