#include "server/api_server.hpp"

#include "server/http_server.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "trv/net_guard.hpp"

namespace trv {

Result<void> http_server_run(std::shared_ptr<SharedState> state)
{
    uint16_t port = config_snapshot(*state->config).api_port;
    auto log = state->log;
    auto config = state->config;
    // The private-network guard as the listener applies it at accept: it decides which share of the
    // connections a peer may use (the routes still apply the guard themselves).
    auto passes_guard = [config](std::string_view peer) {
        std::lock_guard lock(config->mutex);
        return config->value.allow_public || is_private_peer(peer);
    };
    return serve_http(
        port, *state->quit, [state](HttpRequest& request) { return dispatch_request(*state, request); },
        [log](std::string_view level, std::string message) { log->log(level, std::move(message)); }, {}, passes_guard);
}

void http_server_thread(std::shared_ptr<SharedState> state)
{
    auto result = http_server_run(state);
    if (!result.ok())
        state->log->log("error", "http сервер не запустился: " + result.error());
}

}  // namespace trv
