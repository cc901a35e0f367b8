#include "audio/lib/sound_listings.hpp"

#include "trv/json_reader.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace trv {

std::string json_str_prop(const nlohmann::json& properties, std::string_view key)
{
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
    if (indexed)
        stream.index = static_cast<uint32_t>(index->get<uint64_t>());
    static const nlohmann::json no_properties;
    auto properties = element.find("properties");
    const nlohmann::json& props = properties != element.end() ? *properties : no_properties;
    std::string application = json_str_prop(props, "application.name");
    stream.binary = json_str_prop(props, "application.process.binary");
    stream.media = json_str_prop(props, "media.name");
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
    std::set<std::string_view> seen;
    for (const auto& stream : streams) {
        if (seen.insert(stream.name).second)
            kept.push_back(stream);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const SinkInput& a, const SinkInput& b) { return a.name < b.name; });
    return kept;
}

std::vector<std::string> parse_short_sources(std::string_view text)
{
    std::vector<std::string> names;
    for (std::string_view line : split_lines(text)) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue;
        std::string_view field = line.substr(tab + 1);
        field = trim(field.substr(0, field.find('\t')));
        if (!field.empty())
            names.emplace_back(field);
    }
    return names;
}

}  // namespace trv
