#include "media/cover_art.hpp"
#include "media/media.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"

namespace trv {

namespace {

HttpReply media_route(const RouteArgs& args) { return respond_record(player_metadata(*args.state.media)); }

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/media", Access::Token, media_route },
    { Method::Get, "/api/v1/media/art", Access::Token, cover_art_route },
    { Method::Post, "/api/v1/media/control", Access::Token, feature_unavailable },
};

}  // namespace

RouteTable media_routes() { return k_routes; }

}  // namespace trv
