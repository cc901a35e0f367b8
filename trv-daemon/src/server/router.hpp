// The API router: OPTIONS at once, then the route that matches the method and path, whose access level
// decides between no check, the private-network guard, and the guard plus the bearer token. Runs on each
// request's own thread and keeps no state between requests; it reads the configuration only through short
// copies.
#pragma once

#include "server/http_types.hpp"

#include <string>
#include <string_view>

namespace trv {

struct SharedState;
struct SharedConfig;

inline constexpr std::string_view k_public_refused = "Запросы из публичных сетей выключены в настройках";

// What the access checks read of the configuration, copied under its lock.
struct AccessSettings {
    bool allow_public = false;
    bool password_set = false;
    std::string api_token;
};

AccessSettings access_settings(const SharedConfig& config);

// The private-network guard: passes when public access is allowed or the peer is in a private range.
// A peer whose address the server could not tell counts as public.
bool peer_passes_guard(const HttpRequest& request, bool allow_public);
// The peer address as text, the key of the pairing throttle and of log lines ("unknown" when not known).
std::string peer_key(const HttpRequest& request);
// True when the request carries the API token: first the "Authorization" header's "Bearer "/"bearer "
// value, then the "token" query parameter. Nothing passes while no password is set.
bool check_token(const AccessSettings& access, const HttpHeaders& headers, std::string_view query);

HttpReply dispatch_request(SharedState& state, HttpRequest& request);

}  // namespace trv
