/*
 * Declares the media endpoints in one constant table, which media_routes hands out: reading player
 * metadata, fetching cover art and sending a control command, all at token access.
 */
#include "media/cover_art.hpp"
#include "media/media.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"

namespace trv {

namespace {

HttpReply media_route(const RouteArgs& args) { return respond_record(player_metadata(*args.state.media)); }

// An unreadable body and a command that media_control refuses both answer 400 with their own
// error; only success carries "ok".
HttpReply media_control_route(const RouteArgs& args)
{
    auto body = read_body(args.request);
    if (!body.ok())
        return respond_error(400, body.error());
    auto message = media_control(*args.state.media, *body);
    if (!message.ok())
        return respond_error(400, message.error());
    return respond_json_value(200, nlohmann::json { { "message", *message }, { "ok", true } });
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/media", Access::Token, media_route },
    { Method::Get, "/api/v1/media/art", Access::Token, cover_art_route },
    { Method::Post, "/api/v1/media/control", Access::Token, media_control_route },
};

}  // namespace

RouteTable media_routes() { return k_routes; }

}  // namespace trv
