// The dashboard read over Home Assistant's WebSocket API: greeting, authentication, the "lovelace/config"
// request and its reply, following the handshake's redirects to the same server. The socket itself (and
// Boost.Beast) lives in ha_websocket.cpp; the rules that need no socket live in ha_views.cpp.
#include "ha/lib/ha_client.hpp"

#include "ha/lib/ha_json.hpp"
#include "ha/lib/ha_websocket.hpp"

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_max_redirects = 3;
constexpr auto k_close_grace = std::chrono::milliseconds(500);

Result<nlohmann::json> read_message(HaWebSocket& socket) { return parse_ha_json(TRY(socket.read_text())); }

Result<void> send(HaWebSocket& socket, const nlohmann::json& message)
{
    // Keys come out in ascending order: "access_token" before "type", "id" before "type".
    return socket.write_text(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Everything after the handshake; the reply's views (or the failure it reports) once the close frame went
// out and the server's came back or its grace passed.
Result<std::vector<HaView>> exchange(HaWebSocket& socket, std::string_view token)
{
    auto greeting = TRY(read_message(socket));
    if (!greeting.is_object() || greeting.value("type", nlohmann::json()) != "auth_required")
        return make_error("Home Assistant: неожиданный ответ WebSocket");
    TRY_VOID(send(socket, { { "access_token", std::string(token) }, { "type", "auth" } }));
    auto answer = TRY(read_message(socket));
    auto type = answer.is_object() ? answer.value("type", nlohmann::json()) : nlohmann::json();
    if (type == "auth_invalid")
        return make_error(std::string(k_ha_token_rejected));
    if (type != "auth_ok")
        return make_error("Home Assistant: не удалось авторизоваться");
    TRY_VOID(send(socket, { { "id", 1 }, { "type", "lovelace/config" } }));
    auto views = ha_views_from_reply(TRY(read_message(socket)));
    socket.close(k_close_grace);
    return views;
}

// One deadline covers every connection, redirects included.
Result<std::vector<HaView>> run_session(std::string_view base_url, std::string_view token)
{
    auto address = TRY(ha_websocket_address(base_url));
    auto deadline = Clock::now() + k_ha_exchange_limit;
    for (int redirects = 0;; ++redirects) {
        HaWebSocket socket(address, deadline);
        auto redirect = TRY(socket.open());
        if (!redirect)
            return exchange(socket, token);
        if (redirects == k_max_redirects)
            return make_error("Home Assistant: слишком много перенаправлений WebSocket");
        address = std::move(*redirect);
    }
}

}  // namespace

Result<std::vector<HaView>> ha_ws_session(std::string_view base_url, std::string_view token)
{
    try {
        return run_session(base_url, token);
    } catch (const std::exception& error) {
        return make_error(std::string("Home Assistant: ") + error.what());
    }
}

}  // namespace trv
