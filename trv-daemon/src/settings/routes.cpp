/*
 * Binds the configuration path to a read and a change handler, both at the token access level, in
 * a constant table with static storage, so a view of it stays valid for the whole run.
 */
#include "server/reply.hpp"
#include "server/route.hpp"
#include "settings/config_api.hpp"
#include "state.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

HttpReply config_route(const RouteArgs& args) { return respond_json_value(200, config_view_json(*args.state.config)); }
HttpReply config_patch_route(const RouteArgs& args) { return handle_config(args.state, args.request); }

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/config", Access::Token, config_route },
    { Method::Patch, "/api/v1/config", Access::Token, config_patch_route },
};

}  // namespace

RouteTable settings_routes() { return k_routes; }

}  // namespace trv
