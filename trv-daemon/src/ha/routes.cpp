#include "server/route.hpp"

namespace trv {

namespace {

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/ha/states", Access::Token, feature_unavailable },
    { Method::Get, "/api/v1/ha/categories", Access::Token, feature_unavailable },
    { Method::Post, "/api/v1/ha/categories", Access::Token, feature_unavailable },
    { Method::Get, "/api/v1/ha/presets", Access::Token, feature_unavailable },
    { Method::Post, "/api/v1/ha/presets", Access::Token, feature_unavailable },
    { Method::Post, "/api/v1/ha/test", Access::Token, feature_unavailable },
    { Method::Post, "/api/v1/ha/call", Access::Token, feature_unavailable },
    { Method::Post, "/api/v1/ha/config", Access::Token, feature_unavailable },
    { Method::Post, "/api/v1/ha/favorites", Access::Token, feature_unavailable },
};

}  // namespace

RouteTable ha_routes() { return k_routes; }

}  // namespace trv
