#include "pads/viiper.hpp"
#include "pads/viiper_server_process.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"

#include "trv/i18n.hpp"
#include "trv/text.hpp"

#include <nlohmann/json.hpp>
#include <thread>

namespace trv {

namespace {

using namespace std::chrono_literals;

constexpr auto k_restart_pause = 400ms;

HttpReply status_reply(SharedState& state)
{
    return respond_record(viiper_status(*state.viiper, config_snapshot(*state.config)));
}

std::string string_field(const nlohmann::json& body, const char* key)
{
    if (!body.is_object())
        return {};
    auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Result<void> restart_viiper(SharedState& state)
{
    stop_viiper(*state.viiper);
    std::this_thread::sleep_for(k_restart_pause);
    return start_viiper(*state.viiper, config_snapshot(*state.config));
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
    std::string password = trim_copy(field->get_ref<const std::string&>());
    ViiperManager& manager = *args.state.viiper;
    auto config = config_snapshot(*args.state.config);
    // A VIIPER the daemon did not start keeps its key until it restarts: the password is good only when
    // that server takes it, and its key file, pads and run stay as they are.
    bool other_viiper = viiper_key_file_owner(manager, config.viiper) == KeyFileOwner::OtherViiper;
    if (other_viiper) {
        if (auto taken = check_other_viiper_takes(manager, config, password); !taken.ok())
            return respond_error(409, taken.error());
    }
    // Asked before the change: afterwards a server still holding the old key no longer answers our probe,
    // and it is exactly that server which must restart to read the new key.
    bool was_running = !other_viiper && viiper_probe(config.viiper, manager.key_setup).ok();
    if (!other_viiper) {
        if (auto saved = save_viiper_key_file(password, manager.key_setup); !saved.ok())
            return respond_error(500, saved.error());
    }
    auto stored = change_config_and_save(*args.state.config, [&](DaemonConfig& config) { config.viiper.password = password; });
    if (!stored.ok())
        return respond_error(500, stored.error());
    // The running server read its key at start: it learns the new one only by starting again.
    if (was_running) {
        if (auto restarted = restart_viiper(args.state); !restarted.ok())
            log(*args.state.log, "warn", "Перезапуск VIIPER: " + log_text(restarted.error()));
    }
    return status_reply(args.state);
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/viiper", Access::Token, viiper_route },
    { Method::Post, "/api/v1/viiper/action", Access::Token, viiper_action_route },
    { Method::Post, "/api/v1/viiper/password", Access::Token, viiper_password_route },
};

}  // namespace

RouteTable viiper_routes() { return k_routes; }

}  // namespace trv
