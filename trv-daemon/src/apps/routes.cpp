#include "server/reply.hpp"
#include "server/route.hpp"

namespace trv {

namespace {

// FIXME: the application list arrives with the catalogue; until then it is empty.
HttpReply apps_route(const RouteArgs&) { return respond_json("[]"); }

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/apps", Access::Token, apps_route },
    { Method::Post, "/api/v1/apps/launch", Access::Token, feature_unavailable },
    { Method::Get, "/api/v1/apps/{id}/icon", Access::Token, feature_unavailable },
};

}  // namespace

RouteTable apps_routes() { return k_routes; }

}  // namespace trv
