// LAN discovery: answers "TORVALINE1?" probes on UDP 47832 with one JSON datagram naming the daemon.
// One detached thread owns the socket; the announced values are read for every probe, so a rename or
// the end of setup shows in the next reply.
#pragma once

#include "trv/event_log.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

class StopSignal;

constexpr uint16_t k_discovery_port = 47832;
constexpr std::string_view k_discovery_magic = "TORVALINE1?";
// Bytes of the name a reply carries, counted as written in the JSON reply (escapes included): a stored
// name may be any length, and an 11-byte probe must not earn a reply many times its size (nor one too
// large for a datagram).
constexpr size_t k_discovery_name_limit = 128;

struct DiscoveryInfo {
    std::string name;
    std::string daemon_id;
    uint16_t api_port = 0;
    bool setup_done = false;
    // When false, only senders on private networks are answered, as the API's guard does.
    bool allow_public = false;
    uint16_t port = k_discovery_port;
};

// The reply to a datagram from `sender`, or nothing when the datagram is no probe.
std::optional<std::string> discovery_reply(const DiscoveryInfo& info, std::string_view datagram, std::string_view sender);

// The values a reply announces as they are now; called once per probe, on the responder's thread.
using DiscoveryInfoSource = std::function<DiscoveryInfo()>;

// Serves probes on `port` until the stop is asked for; the error is the system's text when the socket
// cannot be set up. Between probes the thread sleeps on the socket and the stop.
Result<void> discovery_responder(uint16_t port, const DiscoveryInfoSource& current, const StopSignal& stop);
// The same with fixed values, on info.port.
Result<void> discovery_responder(const DiscoveryInfo& info, const StopSignal& stop);

// Runs the responder, retrying once a second after a failure (the first failure is logged).
void discovery_thread(uint16_t port, DiscoveryInfoSource current, std::shared_ptr<const StopSignal> stop, std::shared_ptr<EventLog> log);

}  // namespace trv
