/*
 * Serves the power endpoint: reads the JSON body, parses its action, runs it and replies with the
 * success text. Each failure on the way ends the request with status 400, and only a completed
 * action is logged.
 */
#include "power/power.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "trv/text.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

// The "action" text of the body; anything else (no object, no key, another type) is the empty text.
std::string_view action_text(const nlohmann::json& body)
{
    if (!body.is_object())
        return {};
    auto it = body.find("action");
    if (it == body.end() || !it->is_string())
        return {};
    // The view points into the body's own string, so the caller must keep the body alive while
    // using it.
    return it->get_ref<const std::string&>();
}

HttpReply power_route(const RouteArgs& args)
{
    auto body = read_body(args.request);
    if (!body.ok())
        return respond_error(400, body.error());
    // A missing or non-string action arrives as empty text, which the parser rejects like an
    // unknown name.
    auto action = parse_power_action(action_text(*body));
    if (!action)
        return respond_error(400, "Неизвестное действие питания");
    auto done = power_action(*action);
    if (!done.ok())
        return respond_error(400, done.error());
    args.state.log->log("info", "Питание: " + std::string(power_log_name(*action)) + " (" + log_text(*done) + ")");
    return respond_json_value(200, nlohmann::json { { "message", *done }, { "ok", true } });
}

constexpr Route k_routes[] = {
    { Method::Post, "/api/v1/power", Access::Token, power_route },
};

}  // namespace

RouteTable power_routes() { return k_routes; }

}  // namespace trv
