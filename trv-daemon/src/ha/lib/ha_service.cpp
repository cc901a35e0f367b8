/*
 * Decides which Home Assistant service a call or button press leads to, and sends it. A call goes
 * out as one POST, except a cover step, which first reads the cover, lets the press memory pick
 * open, close or stop, and then posts that. The memory is a process-wide map whose mutex is held
 * only while choosing, not during network calls. Fixed tables decide which services preset actions
 * may use and which domains count as controllable or as sensors.
 */
#include "ha/lib/ha_client.hpp"

#include "ha/lib/ha_rest.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <span>

namespace trv {

namespace {

constexpr auto k_cover_memory = std::chrono::seconds(90);
constexpr std::string_view k_no_cover = "cover step: no entity chosen — pick the cover this button drives";

constexpr uint64_t k_cover_can_stop = 8;  // the STOP bit of a cover's "supported_features"

struct CoverPress {
    std::string state_at_press;
    std::chrono::steady_clock::time_point pressed_at;
    std::string service;  // what the press sent
};

// An entry leaves the map when the next press on its cover takes it out or when a press on another
// cover finds it expired, so no timer is needed.
struct CoverSteps {
    std::mutex mutex;
    std::map<std::string, CoverPress> by_key;  // base_url "|" entity id
};

CoverSteps& cover_steps()
{
    static CoverSteps steps;
    return steps;
}

constexpr std::string_view k_on_off[] = { "turn_on", "turn_off", "toggle" };
constexpr std::string_view k_fan[] = { "turn_on", "turn_off", "toggle", "set_percentage", "increase_speed", "decrease_speed" };
constexpr std::string_view k_lock[] = { "lock", "unlock", "open" };
// "step" passes the preset rule like the others, but ha_call_service replaces it with a concrete
// service before the request goes out.
constexpr std::string_view k_cover[] = { "open_cover", "close_cover", "stop_cover", "toggle", "set_cover_position", "step" };
constexpr std::string_view k_valve[] = { "open_valve", "close_valve", "stop_valve" };
constexpr std::string_view k_scene[] = { "turn_on" };
constexpr std::string_view k_button[] = { "press" };
constexpr std::string_view k_number[] = { "set_value" };
constexpr std::string_view k_select[] = { "select_option" };
constexpr std::string_view k_vacuum[] = { "start", "stop", "return_to_base", "pause" };
constexpr std::string_view k_update[] = { "install" };
constexpr std::string_view k_climate[] = { "set_temperature", "set_hvac_mode", "set_fan_mode", "turn_on", "turn_off" };
constexpr std::string_view k_automation[] = { "trigger", "turn_on", "turn_off", "toggle" };
constexpr std::string_view k_media_player[] = { "media_play", "media_pause", "media_play_pause", "media_next_track",
    "media_previous_track", "media_stop", "volume_set", "volume_up", "volume_down" };
constexpr std::string_view k_water_heater[] = { "turn_on", "turn_off", "set_temperature" };

// The span points at one of the constexpr arrays above, which domains may share: a change to
// k_on_off reaches light, siren, switch and the other domains listed with it.
struct DomainServices {
    std::string_view domain;
    std::span<const std::string_view> services;
};

// The services a light preset may call, per domain; a domain missing here allows nothing.
constexpr DomainServices k_allowed_services[] = {
    { "fan", k_fan }, { "lock", k_lock }, { "light", k_on_off }, { "siren", k_on_off }, { "switch", k_on_off },
    { "script", k_on_off }, { "humidifier", k_on_off }, { "input_boolean", k_on_off }, { "homeassistant", k_on_off },
    { "cover", k_cover }, { "valve", k_valve }, { "scene", k_scene }, { "button", k_button }, { "number", k_number },
    { "input_number", k_number }, { "select", k_select }, { "input_select", k_select }, { "vacuum", k_vacuum },
    { "update", k_update }, { "climate", k_climate }, { "automation", k_automation },
    { "media_player", k_media_player }, { "water_heater", k_water_heater },
};

// Holds the domains of k_allowed_services except "homeassistant". Nothing links the two tables, so
// a new domain has to be added to both.
constexpr std::string_view k_controllable_domains[] = { "fan", "lock", "light", "cover", "valve", "siren", "scene",
    "switch", "number", "select", "vacuum", "update", "script", "button", "climate", "humidifier", "automation",
    "input_number", "input_select", "input_boolean", "media_player", "water_heater" };
constexpr std::string_view k_sensor_domains[] = { "sensor", "binary_sensor", "weather", "person", "device_tracker" };

template<size_t N>
bool contains(const std::string_view (&list)[N], std::string_view name)
{
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// The cover a step drives: target's "entity_id", a non-empty text or the first of a list of them.
std::optional<std::string> step_cover(const nlohmann::json& target)
{
    if (!target.is_object())
        return std::nullopt;
    auto id = target.find("entity_id");
    if (id == target.end())
        return std::nullopt;
    const nlohmann::json* first = &*id;
    if (id->is_array()) {
        if (id->empty())
            return std::nullopt;
        first = &id->front();
    }
    if (!first->is_string() || first->get_ref<const std::string&>().empty())
        return std::nullopt;
    return first->get<std::string>();
}

// What a step needs to know of the cover: its state (empty when it cannot be read) and whether it can stop.
struct CoverReading {
    std::string state;
    HaCoverStop stop = HaCoverStop::Missing;
};

// A failure leaves the defaults, an empty state and Missing, instead of an error: the caller falls
// back to toggle on an empty state, and no stop goes to a cover whose features could not be read.
CoverReading read_cover(const HaClient& client, const std::string& entity_id)
{
    CoverReading reading;
    auto segment = ha_path_segment("объекта", entity_id);
    if (!segment.ok())
        return reading;
    auto reply = ha_get(client, std::string(k_ha_states_path) + "/" + *segment);
    if (!reply.ok() || !reply->is_object())
        return reading;
    if (auto state = reply->find("state"); state != reply->end() && state->is_string())
        reading.state = state->get<std::string>();
    if (auto attributes = reply->find("attributes"); attributes != reply->end() && attributes->is_object()) {
        auto features = attributes->find("supported_features");
        // The sign is checked before the unsigned read, since -1 would turn into all ones and seem
        // to have the stop bit. Features 15 (8+4+2+1) give Supported; 3 (2+1) gives Missing.
        if (features != attributes->end() && features->is_number_integer() && features->get<int64_t>() > 0
            && (features->get<uint64_t>() & k_cover_can_stop))
            reading.stop = HaCoverStop::Supported;
    }
    return reading;
}

std::string_view opposite(std::string_view service) { return service == "open_cover" ? "close_cover" : "open_cover"; }

}  // namespace

nlohmann::json ha_service_body(const HaCall& call)
{
    nlohmann::json body = nlohmann::json::object();
    for (const auto* part : { &call.target, &call.data }) {
        if (part->is_object()) {
            for (const auto& [key, value] : part->items())
                body[key] = value;
        }
    }
    return body;
}

Result<nlohmann::json> ha_call_service(const HaClient& client, const HaCall& call)
{
    std::string service = call.service;
    if (call.domain == "cover" && call.service == "step") {
        auto cover = step_cover(call.target);
        if (!cover)
            return make_error(std::string(k_no_cover));
        auto reading = read_cover(client, *cover);
        // An unreadable state makes the press a toggle, which neither reads nor changes the press
        // memory.
        service = reading.state.empty() ? "toggle" : ha_cover_step(client.base_url, *cover, reading.state, reading.stop);
    }
    auto domain_segment = TRY(ha_path_segment("домена", call.domain));
    auto service_segment = TRY(ha_path_segment("службы", service));
    std::string url = client.base_url + std::string(k_ha_services_path) + domain_segment + "/" + service_segment;
    // The body is built from the full target, so when that lists several covers, the first one's
    // state has chosen the service for the whole list.
    return ha_post_json(client, url, ha_service_body(call));
}

std::string ha_cover_step(std::string_view base_url, std::string_view entity_id, std::string_view state,
    HaCoverStop stop, std::chrono::steady_clock::time_point now)
{
    auto& steps = cover_steps();
    std::lock_guard lock(steps.mutex);
    // Expired entries of all covers go first, so the lookup below finds only presses less than 90
    // s old; one exactly 90 s old is dropped.
    std::erase_if(steps.by_key, [&](const auto& entry) { return now - entry.second.pressed_at >= k_cover_memory; });
    std::string key = std::string(base_url) + "|" + std::string(entity_id);
    auto found = steps.by_key.find(key);
    std::optional<CoverPress> last;
    if (found != steps.by_key.end()) {
        last = std::move(found->second);
        // The entry goes whatever follows, and only the last branch below stores a new one. After
        // a stop, the next press therefore starts afresh.
        steps.by_key.erase(found);
    }
    bool moving = state == "opening" || state == "closing";
    // A second press while the cover still reports the same end state means it is moving.
    bool moving_unseen = last && last->state_at_press == state;
    if (stop == HaCoverStop::Supported && (moving || moving_unseen))
        return "stop_cover";
    // A cover that cannot stop is sent the other way instead (the server answers 500 to a stop).
    if (moving)
        return state == "opening" ? "close_cover" : "open_cover";
    // Example with a cover that stays "closed": the first press sends open_cover and is
    // remembered. A second one 5 s later sends stop_cover if the cover can stop; if not, it sends
    // close_cover, the opposite of the remembered service, and a third would send open_cover
    // again. With no remembered match, any state but "open" leads to open_cover.
    std::string service(moving_unseen ? opposite(last->service) : (state == "open" ? "close_cover" : "open_cover"));
    steps.by_key[key] = CoverPress { std::string(state), now, service };
    return service;
}

// May change the action even when it refuses it: "cover.gate" with a blank service gets "turn_on",
// which the cover list lacks, and returns false.
bool ha_service_allowed(HaPresetAction& action)
{
    std::string_view id = trim(action.entity_id);
    if (id.empty() || id.find('.') == std::string_view::npos)
        return false;
    // The id is a view into this same string, so it is copied out before the assignment overwrites
    // its source.
    action.entity_id = std::string(id);
    if (trim(action.service).empty())
        action.service = "turn_on";
    std::string_view domain = entity_domain(action.entity_id);
    for (const auto& entry : k_allowed_services) {
        if (entry.domain == domain)
            return std::find(entry.services.begin(), entry.services.end(), action.service) != entry.services.end();
    }
    return false;
}

std::string_view entity_domain(std::string_view entity_id)
{
    // Without a dot, find gives npos and the whole text comes back, which is why the domain checks
    // below accept "light" as well as "light.kitchen".
    return entity_id.substr(0, entity_id.find('.'));
}

std::string entity_display_name(const HaEntity& entity)
{
    if (entity.attributes.is_object()) {
        if (auto name = entity.attributes.find("friendly_name"); name != entity.attributes.end() && name->is_string())
            return name->get<std::string>();
    }
    // Without a friendly name, "light.kitchen" gives "kitchen", and an id with no dot gives an
    // empty text.
    auto dot = entity.entity_id.find('.');
    return dot == std::string::npos ? std::string() : entity.entity_id.substr(dot + 1);
}

bool is_controllable_domain(std::string_view entity_id_or_domain)
{
    return contains(k_controllable_domains, entity_domain(entity_id_or_domain));
}

bool is_sensor_domain(std::string_view entity_id_or_domain)
{
    return contains(k_sensor_domains, entity_domain(entity_id_or_domain));
}

}  // namespace trv
