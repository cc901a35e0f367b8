#include "audio/audio.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"

namespace trv {

namespace {

HttpReply audio_route(const RouteArgs& args) { return respond_record(audio_tools(*args.state.audio)); }

HttpReply audio_stop_route(const RouteArgs& args)
{
    restore_audio_routing(*args.state.audio);
    return respond_record(audio_tools(*args.state.audio));
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/audio", Access::Token, audio_route },
    { Method::Post, "/api/v1/audio/stop", Access::Token, audio_stop_route },
    { Method::Post, "/api/v1/audio/start", Access::Token, feature_unavailable },
    { Method::Get, "/api/v1/audio/stream", Access::Token, feature_unavailable },
    { Method::Get, "/api/v1/audio/sources", Access::Token, feature_unavailable },
};

}  // namespace

RouteTable audio_routes() { return k_routes; }

}  // namespace trv
