// The API's TCP listener: binds one IPv4 address, accepts connections until the stop flag is set, and
// gives each connection a detached thread that reads its requests, calls the handler and writes the
// replies. The listener thread never reads a body or writes a reply; handlers run on connection threads.
#pragma once

#include "server/http_types.hpp"
#include "trv/result.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace trv {

// Receives the server's own log lines: level "info" or "warn", and the message. Called from the listener
// and from connection threads, possibly at once.
using HttpLog = std::function<void(std::string_view level, std::string message)>;

constexpr std::chrono::milliseconds k_http_io_timeout { 30'000 };
constexpr std::chrono::milliseconds k_http_header_timeout { 5'000 };  // for a request's line and headers
constexpr std::chrono::milliseconds k_http_body_timeout { 60'000 };  // for the whole body of one request
// Connections open at once. At a cap the one waiting longest for a whole request is closed to admit a
// new one; when the whole request of each has arrived, the new one is closed at accept.
constexpr size_t k_http_max_connections = 256;
constexpr size_t k_http_max_public_connections = 16;  // of those, from peers outside the private networks
constexpr size_t k_http_max_connections_per_address = 64;  // of those, from one source address

// Makes every listener look at its stop flag now; call it after setting the flag. A listener waits for
// connections without a time limit, so this is how it learns of the stop.
void wake_http_listeners();

struct HttpServeOptions {
    std::string host = "0.0.0.0";  // IPv4 address in dotted decimal; the daemon serves no IPv6 socket
    uint16_t port = 47830;
    // A connection is dropped when no request begins within this time (on a new connection or between
    // keep-alive requests), or when a single read or reply write makes no progress for this long.
    std::chrono::milliseconds io_timeout = k_http_io_timeout;
    // A request's line and headers must have arrived whole this long after its first byte (at most the
    // I/O limit), however steadily they trickle in.
    std::chrono::milliseconds header_timeout = k_http_header_timeout;
    // A body that has not arrived whole this long after the handler began to read it fails to read,
    // however steadily its bytes trickle in.
    std::chrono::milliseconds body_timeout = k_http_body_timeout;
    size_t max_connections = k_http_max_connections;
    size_t max_public_connections = k_http_max_public_connections;
    size_t max_connections_per_address = k_http_max_connections_per_address;
    // Sorts a peer by its address at accept, before its head is read; unset, every peer counts as private.
    // Public peers share the small part of the connections (the routes open to them are few and cheap).
    std::function<bool(std::string_view peer)> is_private_peer;
    std::function<void()> on_listening;  // called on the listener thread once the port is bound
};

// Runs the listener on the calling thread until `stop` is set; returns as soon as wake_http_listeners
// follows that, with the port closed (connection threads finish on their own). Fails with "HTTP {host}:{port}: {error}"
// when the port cannot be bound. `handler` and `log` are copied: connection threads may outlive the call.
Result<void> serve_http(const HttpServeOptions& options, const std::atomic<bool>& stop, const HttpHandler& handler,
    const HttpLog& log);

// The daemon's form: all IPv4 interfaces ("0.0.0.0") with the default time limits.
Result<void> serve_http(uint16_t port, const std::atomic<bool>& stop, const HttpHandler& handler, const HttpLog& log,
    std::function<void()> on_listening = {}, std::function<bool(std::string_view peer)> is_private_peer = {});

}  // namespace trv
