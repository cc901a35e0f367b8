/*
 * Connects the application catalogue to HTTP: the list and icon routes serve cached or looked-up
 * data, and the launch route starts a program from a JSON body. Failures become error replies
 * carrying the text of the failed Result, with 404 for icons and 400 for launches.
 */
#include "apps/apps.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "trv/text.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

// The temporary shared pointer keeps the body alive throughout the call, even if the cache is
// invalidated meanwhile.
HttpReply apps_route(const RouteArgs&) { return respond_json(*cached_applications_json()); }

HttpReply app_icon_route(const RouteArgs& args)
{
    auto icon = app_icon_bytes(args.id);
    if (!icon.ok())
        return respond_error(404, icon.error());
    return respond_bytes(std::move(icon->content_type), std::move(icon->bytes));
}

HttpReply launch_route(const RouteArgs& args)
{
    auto body = read_body(args.request);
    if (!body.ok())
        return respond_error(400, body.error());
    // A body without a string "id" leaves this empty, which launch_app refuses, so one error path
    // covers both cases.
    std::string id;
    if (body->is_object()) {
        auto field = body->find("id");
        if (field != body->end() && field->is_string())
            id = field->get<std::string>();
    }
    auto launched = launch_app(id);
    if (!launched.ok())
        return respond_error(400, launched.error());
    args.state.log->log("info", "Приложение: " + log_text(*launched));
    return respond_json_value(200, { { "message", *launched }, { "ok", true } });
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/apps", Access::Token, apps_route },
    { Method::Post, "/api/v1/apps/launch", Access::Token, launch_route },
    { Method::Get, "/api/v1/apps/{id}/icon", Access::Token, app_icon_route },
};

}  // namespace

RouteTable apps_routes() { return k_routes; }

}  // namespace trv
