#include "monitor/monitor.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"

namespace trv {

namespace {

HttpReply monitor_route(const RouteArgs& args) { return respond_record(monitor_status(*args.state.monitor)); }

HttpReply monitor_stop_route(const RouteArgs& args)
{
    monitor_stop(*args.state.monitor);
    return respond_record(monitor_status(*args.state.monitor));
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/monitor", Access::Token, monitor_route },
    { Method::Post, "/api/v1/monitor/start", Access::Token, feature_unavailable },
    { Method::Post, "/api/v1/monitor/stop", Access::Token, monitor_stop_route },
    { Method::Get, "/api/v1/monitor/frame", Access::Token, feature_unavailable },
};

}  // namespace

RouteTable monitor_routes() { return k_routes; }

}  // namespace trv
