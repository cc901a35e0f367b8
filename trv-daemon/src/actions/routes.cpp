#include "actions/remote.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "trv/text.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

// The "command" text of the body; any other body (no object, no key, not a string) is the empty text.
std::string_view command_text(const nlohmann::json& body)
{
    if (!body.is_object())
        return {};
    auto it = body.find("command");
    if (it == body.end() || !it->is_string())
        return {};
    return it->get_ref<const std::string&>();
}

HttpReply remote_route(const RouteArgs& args)
{
    auto body = read_body(args.request);
    if (!body.ok())
        return respond_error(400, body.error());
    std::string command(trim(command_text(*body)));
    if (command.empty())
        return respond_error(400, "Пустая команда");
    auto message = run_remote_command(args.state, command);
    if (!message.ok())
        return respond_error(400, message.error());
    return respond_json_value(200, nlohmann::json { { "message", *message }, { "ok", true } });
}

constexpr Route k_routes[] = {
    { Method::Post, "/api/v1/remote", Access::Token, remote_route },
};

}  // namespace

RouteTable actions_routes() { return k_routes; }

}  // namespace trv
