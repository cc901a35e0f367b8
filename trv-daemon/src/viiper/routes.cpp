/*
 * Answers HTTP requests about VIIPER and its virtual pads. viiper_routes hands out a table pairing
 * each method and path with a handler, and the handlers defined here build their replies from the
 * manager and configuration reached through args.state.
 */
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "viiper/viiper.hpp"

namespace trv {

namespace {

HttpReply viiper_route(const RouteArgs& args)
{
    return respond_record(viiper_status(*args.state.viiper, config_snapshot(*args.state.config)));
}

HttpReply pads_route(const RouteArgs& args) { return respond_list(list_pads(*args.state.viiper)); }

HttpReply pad_feedback_route(const RouteArgs& args)
{
    // The lookup holds pads_mutex only while it runs, so stop_viiper may drop the pad before the
    // reply is built.
    if (!has_pad(*args.state.viiper, args.id))
        return respond_error(404, "пад не найден");
    // The pads' own feedback state arrives with the pad lifecycle.
    return feature_unavailable(args);
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/viiper", Access::Token, viiper_route },
    { Method::Post, "/api/v1/viiper/action", Access::Token, feature_unavailable },
    { Method::Post, "/api/v1/viiper/password", Access::Token, feature_unavailable },
    { Method::Get, "/api/v1/pads", Access::Token, pads_route },
    { Method::Post, "/api/v1/pads", Access::Token, feature_unavailable },
    { Method::Get, "/api/v1/pads/{id}/feedback", Access::Token, pad_feedback_route },
    { Method::Delete, "/api/v1/pads/{id}", Access::Token, feature_unavailable },
};

}  // namespace

// The array has static storage, so it outlives the call.
RouteTable viiper_routes() { return k_routes; }

}  // namespace trv
