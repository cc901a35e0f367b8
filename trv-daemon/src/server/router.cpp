/*
 * Takes a request from its method and path to a handler's reply, refusing it on the way when the
 * peer or token does not satisfy the route's access level. The route is looked up first because it
 * decides which checks apply; the handler runs only after they pass. Settings are copied out of
 * the shared configuration under its lock, so the checks work on one consistent snapshot and hold
 * no lock.
 */
#include "server/router.hpp"

#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "trv/net_guard.hpp"
#include "trv/secret.hpp"
#include "trv/text.hpp"

namespace trv {

namespace {

struct FoundRoute {
    const Route* route = nullptr;
    std::string_view id;
};

// Exact paths first, then the patterns with an identifier, each in table order.
FoundRoute find_route(Method method, std::string_view path)
{
    // Two passes keep a pattern such as "/a/{id}" from taking "/a/list" when an exact route for it
    // stands later in the tables.
    for (bool with_id : { false, true }) {
        for (const RouteTable& table : all_route_tables()) {
            for (const Route& route : table) {
                if (route.method != method || (route.pattern.find("{id}") != std::string_view::npos) != with_id)
                    continue;
                // The id is a view into the request's target, so it holds only while that string
                // is unchanged.
                if (auto id = match_route_pattern(route.pattern, path))
                    return FoundRoute { .route = &route, .id = *id };
            }
        }
    }
    return {};
}

// What the route's access level asks of the peer; an answer means the request is refused.
std::optional<HttpReply> refuse_access(SharedState& state, const HttpRequest& request, Access level)
{
    if (level == Access::Open)
        return std::nullopt;
    auto access = access_settings(*state.config);
    // The guard comes before the token, so a peer it refuses gets 403 whether or not its token is
    // right.
    if (!peer_passes_guard(request, access.allow_public))
        return respond_error(403, k_public_refused);
    if (level == Access::Token && !check_token(access, request.headers, request.query()))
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
    // A peer whose address is unknown is refused unless public access is allowed.
    return request.peer && is_private_peer(*request.peer);
}

std::string peer_key(const HttpRequest& request) { return request.peer.value_or("unknown"); }

bool check_token(const AccessSettings& access, const HttpHeaders& headers, std::string_view query)
{
    // Until both a password hash and a token are stored, no request passes, whatever it presents.
    if (!access.password_set || access.api_token.empty())
        return false;
    for (const auto& [name, value] : headers) {
        if (ascii_lower(name) != "authorization")
            continue;
        std::string_view text(value);
        // The 7 is the length of "Bearer " with its space; only these two spellings of the scheme
        // are accepted.
        if (text.size() >= 7 && (text.starts_with("Bearer ") || text.starts_with("bearer "))
            && secrets_equal(access.api_token, text.substr(7)))
            return true;
        // Only the first Authorization header counts. When it does not match, the "token" query
        // parameter still gets its turn.
        break;
    }
    auto param = query_param(query, "token");
    return param && secrets_equal(access.api_token, *param);
}

HttpReply dispatch_request(SharedState& state, HttpRequest& request)
{
    // Answered before route lookup and access checks, so OPTIONS gets 204 for any path and from
    // any peer.
    if (request.method == "OPTIONS")
        return HttpReply { .status = 204 };
    std::string_view path = request.path();
    FoundRoute found;
    // An unrecognised method such as "PUT" leaves the route empty and is treated like an unknown
    // path.
    if (auto method = parse_method(request.method))
        found = find_route(*method, path);
    // A request that matches nothing still meets the guard and the token check before its 404, so the
    // route table cannot be probed from outside.
    if (auto refused = refuse_access(state, request, found.route ? found.route->access : Access::Token))
        return std::move(*refused);
    if (!found.route)
        return unknown_route();
    return found.route->handler(RouteArgs { .state = state, .request = request, .id = found.id });
}

}  // namespace trv
