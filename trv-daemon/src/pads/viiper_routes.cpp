/*
 * Serves the HTTP routes that show the VIIPER status, start, stop or restart the server, and set
 * its password. The handlers hand the work to the manager's functions and, on success, reply with
 * the same status record, so a client needs no second request after a change. A body that cannot
 * be read gives 400, and a failed start or restart gives 500.
 */
#include "pads/viiper.hpp"
#include "pads/viiper_password.hpp"
#include "pads/viiper_server_process.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"

#include "trv/i18n.hpp"
#include "trv/text.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

HttpReply status_reply(SharedState& state)
{
    return respond_record(viiper_status(*state.viiper, config_snapshot(*state.config)));
}

// A missing field, a value that is not a string and a body that is not an object all come back as
// an empty string, so {"action": 5} ends in the unknown-action reply.
std::string string_field(const nlohmann::json& body, const char* key)
{
    if (!body.is_object())
        return {};
    auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

HttpReply viiper_route(const RouteArgs& args) { return status_reply(args.state); }

HttpReply viiper_action_route(const RouteArgs& args)
{
    auto body = read_body(args.request);
    if (!body.ok())
        return respond_error(400, body.error());
    std::string action = string_field(*body, "action");
    ViiperManager& manager = *args.state.viiper;
    Result<void> done;
    if (action == "stop")
        stop_viiper(manager);
    else if (action == "restart")
        done = restart_viiper(args.state);
    else if (action == "start")
        done = start_viiper(manager, config_snapshot(*args.state.config));
    else
        return respond_error(500, "неизвестное действие: " + action);
    // Stopping reports no result, so `done` keeps its initial success value there; only a start or
    // restart can fail at this point.
    if (!done.ok())
        return respond_error(500, done.error());
    return status_reply(args.state);
}

HttpReply viiper_password_route(const RouteArgs& args)
{
    auto body = read_body(args.request);
    if (!body.ok())
        return respond_error(400, body.error());
    // A body without the text would otherwise clear the key: clearing takes an explicit empty text.
    auto field = body->is_object() ? body->find("password") : body->end();
    if (field == body->end() || !field->is_string()) {
        auto lang = parse_language(config_snapshot(*args.state.config).lang);
        return respond_error(400, tr(lang, "нужен текст в поле «password» (пустой удаляет ключ VIIPER)",
                                      "the \"password\" field must hold a text (an empty one removes the VIIPER key)"));
    }
    auto set = set_viiper_password(args.state, field->get_ref<const std::string&>());
    // A refusal by a running server is a conflict with its present key, hence 409; both failures
    // to write share the 500 after the switch.
    switch (set.outcome) {
    case ViiperPasswordOutcome::Saved:
        return status_reply(args.state);
    case ViiperPasswordOutcome::RefusedByOtherViiper:
        return respond_error(409, set.text);
    case ViiperPasswordOutcome::KeyFileNotWritten:
    case ViiperPasswordOutcome::NotSaved:
        break;
    }
    return respond_error(500, set.text);
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/viiper", Access::Token, viiper_route },
    { Method::Post, "/api/v1/viiper/action", Access::Token, viiper_action_route },
    { Method::Post, "/api/v1/viiper/password", Access::Token, viiper_password_route },
};

}  // namespace

RouteTable viiper_routes() { return k_routes; }

}  // namespace trv
