// One client WebSocket connection to Home Assistant, plain (ws) or TLS (wss, the certificate checked
// against the system's roots and the host name). Every call blocks until its step is done or the deadline
// given at construction has passed; after a failed step the connection is only good for closing.
// One thread uses an instance. Boost.Beast stays inside ha_websocket.cpp.
#pragma once

#include "ha/lib/ha_client.hpp"
#include "trv/result.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace trv {

class HaWebSocket {
public:
    using Clock = std::chrono::steady_clock;

    HaWebSocket(HaWebSocketAddress address, Clock::time_point deadline);
    ~HaWebSocket();
    HaWebSocket(const HaWebSocket&) = delete;
    HaWebSocket& operator=(const HaWebSocket&) = delete;

    // Resolve, connect, TLS for wss, then the WebSocket handshake. A 3xx answer with a Location gives
    // where it leads (within ha_websocket_redirect's rule) instead of an open connection.
    Result<std::optional<HaWebSocketAddress>> open();
    // The next text message, whole (at most k_ha_message_limit bytes); binary messages are passed over,
    // pings answered and pongs skipped.
    Result<std::string> read_text();
    Result<void> write_text(std::string text);
    // Sends the close frame and waits for the server's at most `grace` (and never past the deadline).
    void close(std::chrono::milliseconds grace);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace trv
