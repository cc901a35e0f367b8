#include "server/api_server.hpp"

#include "server/http_server.hpp"
#include "server/router.hpp"
#include "state.hpp"

namespace trv {

Result<void> http_server_run(std::shared_ptr<SharedState> state)
{
    uint16_t port = config_snapshot(*state->config).api_port;
    auto log = state->log;
    return serve_http(
        port, *state->quit, [state](HttpRequest& request) { return dispatch_request(*state, request); },
        [log](std::string_view level, std::string message) { log->log(level, std::move(message)); });
}

void http_server_thread(std::shared_ptr<SharedState> state)
{
    auto result = http_server_run(state);
    if (!result.ok())
        state->log->log("error", "http сервер не запустился: " + result.error());
}

}  // namespace trv
