#include "server/route.hpp"

namespace trv {

namespace {

constexpr Route k_routes[] = {
    { Method::Post, "/api/v1/remote", Access::Token, feature_unavailable },
};

}  // namespace

RouteTable actions_routes() { return k_routes; }

}  // namespace trv
