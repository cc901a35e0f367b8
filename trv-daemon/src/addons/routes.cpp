/*
 * Declares the addon install endpoint as a constant table with one token-protected POST route.
 */
#include "addons/install_route.hpp"
#include "server/route.hpp"

namespace trv {

namespace {

constexpr Route k_routes[] = {
    { Method::Post, "/api/v1/addons/install", Access::Token, handle_addon_install },
};

}  // namespace

RouteTable addons_routes() { return k_routes; }

}  // namespace trv
