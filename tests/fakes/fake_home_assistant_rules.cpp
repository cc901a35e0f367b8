/*
 * Works out the fake server's answer to a service call from the path, body text and states text
 * alone, with no state kept between calls. A call meets its checks in a fixed order: the service
 * table and the body's shape first, then the rules for lights and covers, and the first check that
 * fails sets the status. The cover rule finds its entity through the same lookup that the header
 * offers to other callers.
 */
#include "fake_home_assistant_rules.hpp"

#include <algorithm>
#include <map>
#include <vector>

namespace trv::test {

nlohmann::json fake_ha_entity(const std::string& states, const std::string& entity_id)
{
    // Exceptions are off for the parse: malformed text gives a discarded value, which is no array
    // and so ends in null like an unknown id.
    auto list = nlohmann::json::parse(states, nullptr, false);
    if (list.is_array()) {
        for (const auto& entity : list) {
            // The object test must come first, because value() throws on other JSON types.
            if (entity.is_object() && entity.value("entity_id", "") == entity_id)
                return entity;
        }
    }
    return nullptr;
}

namespace {

// Bit 3 of supported_features: a cover reporting 15 has it, one reporting 7 does not.
constexpr uint64_t k_cover_can_stop = 8;

// The services the fake knows, per domain, as a current server registers them.
const std::map<std::string, std::vector<std::string>>& known_services()
{
    static const std::map<std::string, std::vector<std::string>> services {
        { "light", { "turn_on", "turn_off", "toggle" } },
        { "switch", { "turn_on", "turn_off", "toggle" } },
        { "homeassistant", { "turn_on", "turn_off", "toggle" } },
        { "scene", { "turn_on" } },
        { "button", { "press" } },
        { "script", { "turn_on", "turn_off", "toggle" } },
        { "cover", { "open_cover", "close_cover", "stop_cover", "toggle", "set_cover_position" } },
    };
    return services;
}

// light.turn_on's data: one key of the colour group at most, levels in range.
bool light_data_valid(const nlohmann::json& body)
{
    static const char* const colour_keys[] = { "color_temp_kelvin", "rgb_color", "hs_color", "xy_color", "rgbw_color",
        "rgbww_color", "color_name", "color_temp", "kelvin", "white" };
    int colours = 0;
    for (const char* key : colour_keys)
        colours += body.contains(key) ? 1 : 0;
    // An absent key passes. With a top of 255, the integer 255 passes, while 256, -1, 12.5 and
    // "50" fail.
    auto in_range = [&](const char* key, int64_t top) {
        auto found = body.find(key);
        return found == body.end() || (found->is_number_integer() && found->get<int64_t>() >= 0 && found->get<int64_t>() <= top);
    };
    return colours <= 1 && in_range("brightness", 255) && in_range("brightness_pct", 100);
}

// Judges only the first id of a list. Without a usable id (none given, or an empty list) the call
// is let through, but an id missing from the states list counts as a cover that cannot stop. The
// body must already be known to be an object.
bool cover_can_stop(const std::string& states, const nlohmann::json& body)
{
    auto id = body.value("entity_id", nlohmann::json());
    if (id.is_array() && !id.empty())
        id = id.front();
    if (!id.is_string())
        return true;
    auto entity = fake_ha_entity(states, id.get<std::string>());
    if (!entity.is_object() || !entity.contains("attributes") || !entity["attributes"].is_object())
        return false;
    auto features = entity["attributes"].value("supported_features", nlohmann::json());
    return features.is_number_integer() && (features.get<uint64_t>() & k_cover_can_stop) != 0;
}

FakeHaResponse json_response(unsigned status, std::string body) { return { .status = status, .body = std::move(body) }; }

FakeHaResponse text_response(unsigned status, std::string body)
{
    return { .status = status, .body = std::move(body), .content_type = "text/plain; charset=utf-8" };
}

}  // namespace

FakeHaResponse fake_ha_service_call(const std::string& path, const std::string& body_text, const std::string& states)
{
    std::string rest = path.substr(std::string("/api/services/").size());
    // For "light/turn_on" this gives domain "light" and service "turn_on". Without a slash the
    // whole rest is the domain and the service stays empty, which no table entry lists.
    auto slash = rest.find('/');
    std::string domain = rest.substr(0, slash), service = slash == std::string::npos ? "" : rest.substr(slash + 1);
    auto known = known_services().find(domain);
    auto body = nlohmann::json::parse(body_text.empty() ? "{}" : body_text, nullptr, false);
    if (known == known_services().end() || std::find(known->second.begin(), known->second.end(), service) == known->second.end()
        || !body.is_object())
        return text_response(400, "400: Bad Request");
    if (domain == "light" && service == "turn_on" && !light_data_valid(body))
        return text_response(400, "400: Bad Request");
    if (domain == "cover" && service == "stop_cover" && !cover_can_stop(states, body))
        return text_response(500, "500 Internal Server Error\n\nServer got itself in trouble");
    return json_response(200, "[]");
}

}  // namespace trv::test
