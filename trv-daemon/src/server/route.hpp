// One API route as a feature declares it: method, path pattern, who may call it, and the handler. Each
// feature ends its routes.cpp with a constant table of these; the router matches them and applies the
// access level before calling the handler. Tables are constant data, safe to read from any thread at
// any time (also while the process exits).
#pragma once

#include "server/http_types.hpp"

#include <span>
#include <string_view>

namespace trv {

struct SharedState;

enum class Method { Get, Post, Patch, Delete };

enum class Access {
    Open,     // no checks at all (ping, the status page)
    Guarded,  // the private-network guard only (pairing)
    Token,    // the guard, then the bearer token
};

// What a handler gets: the shared state, the request, and the text the pattern's "{id}" stood for
// (empty for patterns without one).
struct RouteArgs {
    SharedState& state;
    HttpRequest& request;
    std::string_view id;
};

using RouteHandler = HttpReply (*)(const RouteArgs& args);

// A pattern is an exact path, or an exact prefix and suffix around one "{id}", which then matches any
// text between them (empty, or with "/" in it), taken as it stands without decoding.
struct Route {
    Method method;
    std::string_view pattern;
    Access access;
    RouteHandler handler;
};

using RouteTable = std::span<const Route>;

// The id when `path` fits `pattern`; nothing when it does not.
std::optional<std::string_view> match_route_pattern(std::string_view pattern, std::string_view path);
std::optional<Method> parse_method(std::string_view method);
std::string_view method_name(Method method);

// 503 "функция ещё не доступна в этой сборке": the handler of a route whose feature this build lacks.
inline constexpr std::string_view k_feature_unavailable = "функция ещё не доступна в этой сборке";
HttpReply feature_unavailable(const RouteArgs& args);
// 404 "Неизвестный маршрут": also what a handler answers when its "{id}" does not fit.
HttpReply unknown_route();

// Every feature's table, in the order the router tries them; defined in server/route_table.cpp.
std::span<const RouteTable> all_route_tables();

// The features' tables, each defined at the bottom of its feature's routes.cpp.
RouteTable actions_routes();
RouteTable addons_routes();
RouteTable apps_routes();
RouteTable audio_routes();
RouteTable bluetooth_routes();
RouteTable deck_routes();
RouteTable ha_routes();
RouteTable install_routes();
RouteTable media_routes();
RouteTable monitor_routes();
RouteTable notifications_routes();
RouteTable pads_routes();
RouteTable pairing_routes();
RouteTable power_routes();
RouteTable settings_routes();
RouteTable spectrum_routes();
RouteTable status_routes();
RouteTable viiper_routes();

}  // namespace trv
