/*
 * Serves the notification store over HTTP: two routes read records as JSON lists, the other four
 * act on the store and answer with a small ok object. Handlers keep no state of their own and
 * reach the store through the route arguments. The ones that take an id check its text before they
 * touch the store.
 */
#include "notifications/actions.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "trv/text.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

HttpReply ok_reply() { return respond_json_value(200, nlohmann::json { { "ok", true } }); }

// The newest notifications with an id above "after_id" when that is given, else with "ts" above "since".
HttpReply notifications_route(const RouteArgs& args)
{
    auto query = args.request.query();
    auto after_id = query_int(query, "after_id");
    // Without either parameter this is 0, so every recent record with a non-zero time passes.
    uint64_t since = query_int(query, "since").value_or(0);
    auto view = notifications_view(*args.state.notifications);
    std::vector<Notification> kept;
    for (auto& record : view.recent) {
        // When after_id is given, "since" is ignored. With after_id=40, records 39 and 40 are left
        // out and 41 is kept.
        if (after_id ? record.id > *after_id : record.ts > since)
            kept.push_back(std::move(record));
    }
    return respond_list(kept);
}

HttpReply notifications_log_route(const RouteArgs& args) { return respond_list(notification_snapshot(*args.state.notifications)); }

HttpReply notifications_test_route(const RouteArgs& args)
{
    // The reply does not depend on how the test notification fared.
    send_test_notification(*args.state.notifications);
    return ok_reply();
}

HttpReply notifications_clear_route(const RouteArgs& args)
{
    notifications_clear(*args.state.notifications);
    return ok_reply();
}

// Dismiss and activate name a notification by its decimal id; any other text is no route at all.
HttpReply notification_dismiss_route(const RouteArgs& args)
{
    auto id = parse_unsigned_decimal(args.id);
    if (!id)
        return unknown_route();
    // No result is looked at here, so the answer is ok whatever the id.
    close_desktop_notification(*args.state.notifications, *id);
    return ok_reply();
}

HttpReply notification_activate_route(const RouteArgs& args)
{
    auto id = parse_unsigned_decimal(args.id);
    if (!id)
        return unknown_route();
    // Unlike dismiss, activation reports failure: the error text goes back with status 409.
    if (auto done = invoke_notification_action(*args.state.notifications, *id); !done.ok())
        return respond_error(409, done.error());
    return ok_reply();
}

// The handlers read the {id} part as args.id. Paths with an id have one segment more than "log",
// "test" and "clear", so those words cannot be taken for an id.
constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/notifications", Access::Token, notifications_route },
    { Method::Get, "/api/v1/notifications/log", Access::Token, notifications_log_route },
    { Method::Post, "/api/v1/notifications/test", Access::Token, notifications_test_route },
    { Method::Post, "/api/v1/notifications/clear", Access::Token, notifications_clear_route },
    { Method::Post, "/api/v1/notifications/{id}/dismiss", Access::Token, notification_dismiss_route },
    { Method::Post, "/api/v1/notifications/{id}/activate", Access::Token, notification_activate_route },
};

}  // namespace

RouteTable notifications_routes() { return k_routes; }

}  // namespace trv
