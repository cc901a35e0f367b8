/*
 * Maps two GET paths, the status and the log, to handlers that turn the shared state into JSON
 * replies; both routes ask for token access.
 */
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "status/status.hpp"

namespace trv {

namespace {

constexpr size_t k_logs_default_count = 200;

HttpReply status_route(const RouteArgs& args) { return respond_status(status_snapshot(args.state)); }

// "since" other than 0: the entries newer than it; otherwise the newest 200.
HttpReply logs_route(const RouteArgs& args)
{
    auto since = query_int(args.request.query(), "since");
    auto& log = *args.state.log;
    // The value is tested before it is dereferenced, so a query without a "since" number takes the
    // tail branch.
    auto entries = since && *since != 0 ? log_since(log, *since) : log_tail(log, k_logs_default_count);
    JsonWriter writer;
    write_log_entries_json(writer, entries);
    return respond_json(writer.take());
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/status", Access::Token, status_route },
    { Method::Get, "/api/v1/logs", Access::Token, logs_route },
};

}  // namespace

RouteTable status_routes() { return k_routes; }

}  // namespace trv
