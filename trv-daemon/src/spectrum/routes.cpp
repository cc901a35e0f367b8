#include "server/reply.hpp"
#include "server/route.hpp"
#include "spectrum/spectrum.hpp"
#include "state.hpp"

namespace trv {

namespace {

HttpReply spectrum_route(const RouteArgs& args)
{
    if (!config_snapshot(*args.state.config).audio.visualizer)
        return respond_record(idle_spectrum());
    // FIXME: start the capture and answer its levels once the spectrum analyser is built; until then the
    // switched-on visualiser sees the idle record too.
    return respond_record(idle_spectrum());
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/spectrum", Access::Token, spectrum_route },
};

}  // namespace

RouteTable spectrum_routes() { return k_routes; }

}  // namespace trv
