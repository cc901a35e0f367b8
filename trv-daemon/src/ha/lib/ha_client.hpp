// The Home Assistant client: REST reads and service calls over one shared connection pool per client,
// the dashboard read over a WebSocket exchange of its own, cover stepping, the allowed-services rule, and
// the pure list rules of light presets and categories. Every call blocks its caller's thread; nothing here
// logs. The cover-step memory is the only shared state (one mutex); any thread may call anything.
#pragma once

#include "trv/config.hpp"
#include "trv/json_writer.hpp"
#include "trv/result.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv {

class HttpShare;

// What the daemon relies on of Home Assistant's REST and WebSocket APIs.
constexpr std::string_view k_ha_api_path = "/api/";
constexpr std::string_view k_ha_states_path = "/api/states";
constexpr std::string_view k_ha_template_path = "/api/template";
constexpr std::string_view k_ha_services_path = "/api/services/";
constexpr std::string_view k_ha_websocket_path = "/api/websocket";
constexpr std::string_view k_ha_json_type = "application/json; charset=utf-8";
// One line per area ("~A~" id, tab, name) and one per entity that has an area ("~E~" id, tab, area name).
constexpr std::string_view k_ha_areas_template
    = "{% for a in areas() %}~A~{{ a }}\t{{ area_name(a) or a }}\n{% endfor %}"
      "{% for s in states %}{% set a = area_id(s.entity_id) %}{% if a %}~E~{{ s.entity_id }}\t"
      "{{ area_name(a) or a }}\n{% endif %}{% endfor %}";

constexpr std::chrono::milliseconds k_ha_request_limit { 10'000 };  // each REST request, whole
constexpr uint64_t k_ha_body_limit = 10'485'760;                    // bytes of one REST reply
constexpr size_t k_ha_message_limit = 16 * 1024 * 1024;             // bytes of one WebSocket message
constexpr std::chrono::milliseconds k_ha_dashboard_wait { 8'000 };  // how long a fetch's caller waits
constexpr std::chrono::milliseconds k_ha_exchange_limit { 10'000 }; // the WebSocket worker's own deadline
constexpr size_t k_ha_reply_cut = 240;                               // characters of a reply in a message
constexpr std::string_view k_ha_token_rejected = "Home Assistant: токен отклонён";  // the WebSocket's auth_invalid
constexpr std::string_view k_ha_dashboard_silent = "Home Assistant: дашборд не ответил";  // a deadline passed

struct HaClient {
    std::string base_url;  // "http://" or "https://" and no trailing "/" (unless exactly "http://")
    std::string token;     // trimmed; the bearer credential of every request
    std::shared_ptr<HttpShare> agent;  // shared by copies, so they reuse connections
};

struct HaEntity {
    std::string entity_id;
    std::string state;
    nlohmann::json attributes;  // null when absent
    std::string last_changed;
    std::string last_updated;
    std::string area;  // filled in from the areas after reading

    bool operator==(const HaEntity&) const = default;
};

struct HaAreas {
    std::vector<std::string> areas;                                 // sorted, without duplicates
    std::vector<std::pair<std::string, std::string>> entity_areas;  // (entity id, area name), reply order
};

struct HaView {
    std::string title;
    std::string path;
    std::string icon;
    std::vector<std::string> entities;

    bool operator==(const HaView&) const = default;
};

struct HaCall {
    std::string domain;
    std::string service;
    nlohmann::json data;    // only an object adds to the request body
    nlohmann::json target;  // only an object adds to the request body
};

// ---- REST client -------------------------------------------------------------------------------------

std::string normalize_ha_base_url(std::string_view url);
// Never fails and contacts nothing; a blank address gives the base "http://".
HaClient ha_client_new(std::string_view url, std::string_view token);

// A reply of at most 240 characters whole, a longer one as its first 239 and "…".
std::string cut_ha_reply(std::string_view text);
// One URL path segment: unreserved characters as they are, every other byte percent-encoded. Empty, "."
// and ".." are refused, since they would name another endpoint.
Result<std::string> ha_path_segment(std::string_view what, std::string_view name);

// The HTTP status a failure of these calls names ("Home Assistant: HTTP {status}: ..."), if any.
std::optional<unsigned> ha_failure_status(std::string_view failure);
// The server refused the token: 401 or 403 on a REST read, or "auth_invalid" on the WebSocket. Every such
// attempt counts on the server as a failed login (a notification, and a ban where the user set one).
bool ha_token_refused(std::string_view failure);
// The areas template cannot work for this client: 401 (it needs an administrator's token) or 400 "Error
// rendering template" (its output passed the server's cap). Asking again at once would fail the same way.
bool ha_template_unavailable(std::string_view failure);

Result<nlohmann::json> ha_get(const HaClient& client, std::string_view path);
Result<std::string> ha_check(const HaClient& client);
Result<std::string> ha_state(const HaClient& client, std::string_view entity_id);
Result<std::vector<HaEntity>> ha_states(const HaClient& client);
Result<HaAreas> ha_areas(const HaClient& client);

// The parsers behind ha_states and ha_areas, for replies already in hand.
Result<std::vector<HaEntity>> parse_ha_states(std::string_view body);
HaAreas parse_ha_areas(std::string_view text);

// ---- Service calls -----------------------------------------------------------------------------------

Result<nlohmann::json> ha_call_service(const HaClient& client, const HaCall& call);
// The request body: target's members, then data's, data winning on the same key.
nlohmann::json ha_service_body(const HaCall& call);
// Whether a cover can stop: bit 8 of its "supported_features". Without it the server answers a stop with 500.
enum class HaCoverStop { Supported, Missing };
// "open_cover", "close_cover" or "stop_cover" for a press on that cover now, remembered for 90 s. A cover
// that cannot stop is sent the other way where a stop would go.
std::string ha_cover_step(std::string_view base_url, std::string_view entity_id, std::string_view state,
    HaCoverStop stop = HaCoverStop::Supported, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// Trims the entity id and fills an empty service with "turn_on" on the way (see the table in ha_client.cpp).
bool ha_service_allowed(HaPresetAction& action);

std::string_view entity_domain(std::string_view entity_id);
std::string entity_display_name(const HaEntity& entity);
bool is_controllable_domain(std::string_view entity_id_or_domain);
bool is_sensor_domain(std::string_view entity_id_or_domain);

// ---- Dashboard ---------------------------------------------------------------------------------------

struct HaWebSocketAddress {
    bool secure = false;
    std::string host;   // as written, brackets of an IPv6 literal removed
    std::string port;   // "80" or "443" when the address names none
    std::string target; // path prefix and "/api/websocket"
};

Result<HaWebSocketAddress> ha_websocket_address(std::string_view base_url);
// Where a handshake redirect leads. The access token travels inside the exchange, so only a redirect to
// the same scheme, host and port is followed (a path alone, or an absolute ws/http or wss/https address).
Result<HaWebSocketAddress> ha_websocket_redirect(const HaWebSocketAddress& from, std::string_view location);
void add_entity_id(std::string_view text, std::vector<std::string>& ids);
void collect_lovelace_entities(const nlohmann::json& value, std::vector<std::string>& ids);
std::optional<std::string> lovelace_view_path(std::optional<std::string> title, const nlohmann::json& view);
// The views of a "lovelace/config" reply, or the failure it reports.
Result<std::vector<HaView>> ha_views_from_reply(const nlohmann::json& reply);
// The same from the reply's text, read by the strict JSON reader as the exchange reads it.
Result<std::vector<HaView>> parse_ha_dashboard_reply(std::string_view text);

// The whole WebSocket exchange on the calling thread, ended by its own deadline of about 10 s.
Result<std::vector<HaView>> ha_ws_session(std::string_view base_url, std::string_view token);
// ha_ws_session on a worker thread of its own ("trv-ha-dash"); waits at most 8 s for its outcome. A worker
// its caller stopped waiting for runs on to its own deadline and is joined later.
Result<std::vector<HaView>> fetch_ha_dashboard(const HaClient& client);
// Waits for the dashboard workers still running (each ends within k_ha_exchange_limit of its start).
// Called once the daemon stops, so that none is left running at exit.
void join_ha_dashboard_workers();

// ---- Presets and categories --------------------------------------------------------------------------

constexpr size_t k_ha_max_presets = 60;
constexpr size_t k_ha_max_preset_actions = 200;
constexpr size_t k_ha_max_categories = 40;
constexpr size_t k_ha_max_category_entities = 500;

// Limits, names for blank ones ("Сценарий n", "Категория n"), fresh 16-hex ids for blank ones, refused
// actions and blank or repeated entity ids dropped.
std::vector<HaPreset> normalize_ha_preset_list(std::vector<HaPreset> presets);
std::vector<HaCategory> normalize_ha_category_list(std::vector<HaCategory> categories);
// One "turn_on" per lit lamp, with its exact brightness (1..255) and the one colour key its colour mode
// names: "color_temp_kelvin" in colour-temperature mode, "rgb_color" in a colour mode, none otherwise.
std::vector<HaPresetAction> capture_light_preset(const std::vector<HaEntity>& entities);
// The service call that applies one preset action, in the domain of its entity; none when the allowed-services
// rule refuses it. A lamp gets at most one colour key ("color_temp_kelvin" before "rgb_color" before the
// rest), as older presets may hold several, and a stored level of 0 % becomes brightness 1.
std::optional<HaCall> ha_preset_call(HaPresetAction action);

// ---- Request records --------------------------------------------------------------------------------

// The body of a connection change: address, access token and favourite entity ids.
struct HaConfigRequest {
    std::string url;
    std::string token;
    std::vector<std::string> favorites;
};

// Each record is an object (unknown keys ignored) or an array of its values in field order, absent
// optional values taking their defaults. Errors in the JSON reader's words ("missing field `id`",
// "invalid type: integer `5`, expected a string").
Result<HaCall> read_ha_call(const nlohmann::json& value);
Result<HaConfigRequest> read_ha_config_request(const nlohmann::json& value);
Result<std::vector<HaPreset>> read_ha_presets(const nlohmann::json& list);
Result<std::vector<HaCategory>> read_ha_categories(const nlohmann::json& list);

void write_json(JsonWriter& writer, const HaEntity& entity);
void write_json(JsonWriter& writer, const HaView& view);
void write_json(JsonWriter& writer, const HaCategory& category);
void write_json(JsonWriter& writer, const HaPreset& preset);
void write_json(JsonWriter& writer, const HaPresetAction& action);

}  // namespace trv
