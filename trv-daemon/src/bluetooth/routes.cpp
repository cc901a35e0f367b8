/*
 * Exposes the bluetooth status and its actions over HTTP. The GET route answers from the status
 * cache. The POST route checks the request, claims the action, and hands the work to a detached
 * thread, so its reply says only that the action started; the progress and result are read through
 * the action fields of later GET answers.
 */
#include "bluetooth/actions.hpp"
#include "bluetooth/status_cache.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "trv/threads.hpp"
#include "bluetooth/lib/bluetooth_parse.hpp"
#include "trv/text.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

Language configured_language(const SharedState& state) { return parse_language(config_snapshot(*state.config).lang); }

// A key that is missing or not a string reads as empty, and so does everything of a body that is no object.
std::string text_member(const nlohmann::json& body, const char* key)
{
    if (!body.is_object())
        return {};
    auto found = body.find(key);
    // The type test matters because get<std::string> throws on another type; a body such as
    // {"action": 5} reads as an empty action instead.
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

HttpReply bluetooth_route(const RouteArgs& args)
{
    return respond_record(bluetooth_status(args.state.bluetooth, configured_language(args.state)));
}

HttpReply bluetooth_action_route(const RouteArgs& args)
{
    auto body = read_body(args.request);
    if (!body.ok())
        return respond_error(400, body.error());
    // The untrimmed text is kept for the log line; parsing and the thread use the trimmed copy.
    std::string sent_action = text_member(*body, "action");
    std::string address = trim_copy(text_member(*body, "address"));
    Language lang = configured_language(args.state);
    std::string action = trim_copy(sent_action);

    auto parsed = parse_bluetooth_action(action);
    if (!parsed)
        return respond_error(400, unknown_action_text(lang, action));
    // The address is checked only for actions that need one.
    if (needs_device_address(*parsed) && !is_bluetooth_address(address))
        return respond_error(400, tr(lang, "неверный адрес устройства", "invalid device address"));
    // Claiming comes after all checks, so a rejected request never leaves an action marked as
    // begun.
    auto begun = begin_bluetooth_api_action(*args.state.bluetooth, lang);
    if (!begun.ok())
        return respond_error(400, begun.error());
    mark_bluetooth_stale(*args.state.bluetooth);
    // Everything is captured by copy, and the shared pointer keeps the bluetooth part alive,
    // because the thread may outlive this request.
    spawn_detached("", ThreadRequired::Yes,
        [part = args.state.bluetooth, action, address, lang] { bluetooth_action_thread(part, action, address, lang); });
    args.state.log->log("info", "Bluetooth " + log_text(sent_action) + " " + log_text(address) + ": started");
    return respond_json_value(200, { { "ok", true }, { "started", true } });
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/bluetooth", Access::Token, bluetooth_route },
    { Method::Post, "/api/v1/bluetooth/action", Access::Token, bluetooth_action_route },
};

}  // namespace

RouteTable bluetooth_routes() { return k_routes; }

}  // namespace trv
