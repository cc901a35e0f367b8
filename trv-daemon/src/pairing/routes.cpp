/*
 * Binds the pairing and security handlers to their URLs: each small wrapper unpacks RouteArgs into
 * the arguments its handler takes, so that the table can hold one function type and state the
 * access level beside it.
 */
#include "pairing/credentials.hpp"
#include "pairing/pairing.hpp"
#include "server/route.hpp"

namespace trv {

namespace {

HttpReply ping_route(const RouteArgs& args) { return handle_ping(args.state); }
HttpReply status_page_route(const RouteArgs& args) { return handle_status_page(args.state); }
HttpReply pair_route(const RouteArgs& args) { return handle_pair(args.state, args.request); }
HttpReply password_route(const RouteArgs& args) { return set_password(args.state, args.request); }
HttpReply rotate_route(const RouteArgs& args) { return rotate_token(args.state, args.request); }

// Pairing cannot be a Token route, since a deck calls it to obtain the token; changing the
// password and rotating require one.
constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/ping", Access::Open, ping_route },
    { Method::Get, "/", Access::Open, status_page_route },
    { Method::Get, "/index.html", Access::Open, status_page_route },
    { Method::Post, "/api/v1/pair", Access::Guarded, pair_route },
    { Method::Post, "/api/v1/security/password", Access::Token, password_route },
    { Method::Post, "/api/v1/security/rotate", Access::Token, rotate_route },
};

}  // namespace

RouteTable pairing_routes() { return k_routes; }

}  // namespace trv
