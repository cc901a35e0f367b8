// The API's listener on the configured port: runs until the shared state's stop flag is set and hands
// every request to the router on a thread of its own.
#pragma once

#include "trv/result.hpp"

#include <memory>

namespace trv {

struct SharedState;

// Blocks until the stop flag is set; the error is "HTTP 0.0.0.0:{port}: {system error}" when it cannot listen.
Result<void> http_server_run(std::shared_ptr<SharedState> state);
// The window-mode server thread: a listener that cannot start is logged and the daemon runs on.
void http_server_thread(std::shared_ptr<SharedState> state);

}  // namespace trv
