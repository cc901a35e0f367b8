#include "server/router.hpp"

#include "settings/config_api.hpp"
#include "pairing/credentials.hpp"
#include "server/feature_routes.hpp"
#include "pairing/pairing.hpp"
#include "server/reply.hpp"
#include "state.hpp"
#include "status/status.hpp"
#include "trv/auth.hpp"
#include "trv/net_guard.hpp"
#include "trv/text.hpp"

#include <unordered_map>

namespace trv {

namespace {

using Route = HttpReply (*)(SharedState&, HttpRequest&);
using RouteTable = std::unordered_map<std::string_view, Route>;

constexpr std::string_view k_pads_prefix = "/api/v1/pads/";
constexpr std::string_view k_notifications_prefix = "/api/v1/notifications/";
constexpr std::string_view k_apps_prefix = "/api/v1/apps/";

HttpReply unknown_route() { return respond_error(404, "Неизвестный маршрут"); }

HttpReply unavailable(SharedState&, HttpRequest&) { return feature_unavailable(); }

HttpReply logs_route(SharedState& state, HttpRequest& request)
{
    auto since = query_int(request.query(), "since");
    auto entries = since && *since != 0 ? log_since(*state.log, *since) : log_tail(*state.log, 200);
    JsonWriter writer;
    write_log_entries_json(writer, entries);
    return respond_json(writer.take());
}

const RouteTable& get_routes()
{
    static const RouteTable table {
        { "/api/v1/status", [](SharedState& s, HttpRequest&) { return respond_status(status_snapshot(s)); } },
        { "/api/v1/deck", [](SharedState& s, HttpRequest&) { return deck_view_route(s); } },
        { "/api/v1/deck/frame", [](SharedState& s, HttpRequest&) { return deck_frame_route(s); } },
        { "/api/v1/config", [](SharedState& s, HttpRequest&) { return respond_json_value(200, config_view_json(*s.config)); } },
        { "/api/v1/logs", logs_route },
        { "/api/v1/pads", [](SharedState& s, HttpRequest&) { return pads_route(s); } },
        { "/api/v1/viiper", [](SharedState& s, HttpRequest&) { return viiper_route(s); } },
        { "/api/v1/audio", [](SharedState& s, HttpRequest&) { return audio_route(s); } },
        { "/api/v1/media", [](SharedState& s, HttpRequest&) { return media_route(s); } },
        { "/api/v1/apps", [](SharedState& s, HttpRequest&) { return apps_route(s); } },
        { "/api/v1/monitor", [](SharedState& s, HttpRequest&) { return monitor_route(s); } },
        { "/api/v1/spectrum", [](SharedState& s, HttpRequest&) { return spectrum_route(s); } },
        { "/api/v1/bluetooth", [](SharedState& s, HttpRequest&) { return bluetooth_route(s); } },
        { "/api/v1/media/art", unavailable },
        { "/api/v1/audio/stream", unavailable },
        { "/api/v1/monitor/frame", unavailable },
        { "/api/v1/audio/sources", unavailable },
        { "/api/v1/notifications", [](SharedState& s, HttpRequest& r) { return notifications_route(s, r.query()); } },
        { "/api/v1/notifications/log", [](SharedState& s, HttpRequest&) { return notifications_log_route(s); } },
        { "/api/v1/ha/categories", unavailable },
        { "/api/v1/ha/presets", unavailable },
        { "/api/v1/ha/states", unavailable },
        { "/api/v1/install/status", [](SharedState& s, HttpRequest&) { return install_status_route(s); } },
    };
    return table;
}

const RouteTable& post_routes()
{
    static const RouteTable table {
        { "/api/v1/deck/frame", unavailable },
        { "/api/v1/deck/audio", unavailable },
        { "/api/v1/pads", unavailable },
        { "/api/v1/power", unavailable },
        { "/api/v1/remote", unavailable },
        { "/api/v1/ha/test", unavailable },
        { "/api/v1/ha/call", unavailable },
        { "/api/v1/install", unavailable },
        { "/api/v1/ha/config", unavailable },
        { "/api/v1/audio/stop", [](SharedState& s, HttpRequest&) { return audio_stop_route(s); } },
        { "/api/v1/ha/presets", unavailable },
        { "/api/v1/audio/start", unavailable },
        { "/api/v1/apps/launch", unavailable },
        { "/api/v1/monitor/stop", [](SharedState& s, HttpRequest&) { return monitor_stop_route(s); } },
        { "/api/v1/ha/favorites", unavailable },
        { "/api/v1/viiper/action", unavailable },
        { "/api/v1/monitor/start", unavailable },
        { "/api/v1/media/control", unavailable },
        { "/api/v1/ha/categories", unavailable },
        { "/api/v1/addons/install", unavailable },
        { "/api/v1/viiper/password", unavailable },
        { "/api/v1/security/rotate", rotate_token },
        { "/api/v1/bluetooth/action", unavailable },
        { "/api/v1/security/password", set_password },
        { "/api/v1/notifications/test", [](SharedState& s, HttpRequest&) { return notifications_test_route(s); } },
        { "/api/v1/notifications/clear", [](SharedState& s, HttpRequest&) { return notifications_clear_route(s); } },
    };
    return table;
}

// The text between a prefix and a suffix that the path both begins and ends with.
std::string_view between(std::string_view path, std::string_view prefix, std::string_view suffix)
{
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

// Routes whose path carries an identifier; identifiers are used as they stand, without decoding.
HttpReply dispatch_with_identifier(SharedState& state, std::string_view method, std::string_view path)
{
    if (path.starts_with(k_pads_prefix)) {
        if (method == "GET" && path.size() >= 22 && path.ends_with("/feedback"))
            return pad_feedback_route(state, between(path, k_pads_prefix, "/feedback"));
        if (method == "DELETE")
            return feature_unavailable();
    }
    if (method == "POST" && path.size() >= 30 && path.starts_with(k_notifications_prefix)) {
        for (std::string_view action : { "/dismiss", "/activate" }) {
            if (path.ends_with(action) && parse_unsigned_decimal(between(path, k_notifications_prefix, action)))
                return feature_unavailable();
        }
    }
    if (method == "GET" && path.size() >= 18 && path.starts_with(k_apps_prefix) && path.ends_with("/icon"))
        return feature_unavailable();
    return unknown_route();
}

HttpReply dispatch_protected(SharedState& state, HttpRequest& request, std::string_view path)
{
    const RouteTable* table = nullptr;
    if (request.method == "GET")
        table = &get_routes();
    else if (request.method == "POST")
        table = &post_routes();
    else if (request.method == "PATCH" && path == "/api/v1/config")
        return handle_config(state, request);
    if (table) {
        if (auto found = table->find(path); found != table->end())
            return found->second(state, request);
    }
    return dispatch_with_identifier(state, request.method, path);
}

// The guard, then the token; an answer means the request is refused.
std::optional<HttpReply> refuse_access(SharedState& state, const HttpRequest& request)
{
    auto access = access_settings(*state.config);
    if (!peer_passes_guard(request, access.allow_public))
        return respond_error(403, k_public_refused);
    if (!check_token(access, request.headers, request.query()))
        return respond_error(401, "Неверный или отсутствующий токен");
    return std::nullopt;
}

}  // namespace

AccessSettings access_settings(const SharedConfig& config)
{
    std::lock_guard lock(config.mutex);
    return AccessSettings {
        .allow_public = config.value.allow_public,
        .password_set = !config.value.api_password_hash.empty(),
        .api_token = config.value.api_token,
    };
}

bool peer_passes_guard(const HttpRequest& request, bool allow_public)
{
    if (allow_public)
        return true;
    return request.peer && is_private_peer(*request.peer);
}

std::string peer_key(const HttpRequest& request) { return request.peer.value_or("unknown"); }

bool check_token(const AccessSettings& access, const HttpHeaders& headers, std::string_view query)
{
    if (!access.password_set || access.api_token.empty())
        return false;
    for (const auto& [name, value] : headers) {
        if (ascii_lower(name) != "authorization")
            continue;
        std::string_view text(value);
        if (text.size() >= 7 && (text.starts_with("Bearer ") || text.starts_with("bearer "))
            && secrets_equal(access.api_token, text.substr(7)))
            return true;
        break;
    }
    auto param = query_param(query, "token");
    return param && secrets_equal(access.api_token, *param);
}

HttpReply dispatch_request(SharedState& state, HttpRequest& request)
{
    std::string_view path = request.path();
    const std::string& method = request.method;

    if (method == "GET" && path == "/api/v1/deck/want") {
        if (auto refused = refuse_access(state, request))
            return std::move(*refused);
        return deck_want_route(state);
    }
    if (method == "GET" && path == "/api/v1/ping")
        return handle_ping(state);
    if (method == "GET" && (path == "/" || path == "/index.html"))
        return handle_status_page(state);
    if (method == "POST" && path == "/api/v1/pair")
        return handle_pair(state, request);
    if (method == "OPTIONS")
        return HttpReply { .status = 204 };

    if (auto refused = refuse_access(state, request))
        return std::move(*refused);
    return dispatch_protected(state, request, path);
}

}  // namespace trv
