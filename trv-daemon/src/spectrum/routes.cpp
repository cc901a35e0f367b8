/*
 * Answers GET /api/v1/spectrum, one reply per poll.
 */
#include "server/reply.hpp"
#include "server/route.hpp"
#include "spectrum/spectrum.hpp"
#include "state.hpp"

namespace trv {

namespace {

HttpReply spectrum_route(const RouteArgs& args)
{
    // Checked before the capture is touched, so polls start none while this setting is off and get
    // the default reply: seq 0, inactive.
    if (!config_snapshot(*args.state.config).audio.visualizer)
        return respond_record(SpectrumReply {});
    return respond_record(ensure_spectrum_capture(args.state.spectrum));
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/spectrum", Access::Token, spectrum_route },
};

}  // namespace

RouteTable spectrum_routes() { return k_routes; }

}  // namespace trv
