// The UDP input thread: one socket on the input port for all pads. Each datagram is checked (length,
// magic, version, pad id, tag in constant time), decoded and offered to its pad's channel without
// waiting. One fixed buffer, nothing allocated per datagram.
#pragma once

#include "trv/event_log.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace trv {

struct SharedState;
struct ViiperManager;
class StopSignal;

// Runs until the stop is asked for, sleeping on the socket and the stop between datagrams; `bind_address`
// is "0.0.0.0" for the daemon.
void udp_input_loop(std::shared_ptr<ViiperManager> manager, std::shared_ptr<const StopSignal> stop,
    std::shared_ptr<EventLog> log, uint16_t port, const std::string& bind_address = "0.0.0.0");
// Start-up: the input thread, whatever the VIIPER settings are.
void start_pad_input(SharedState& state);

}  // namespace trv
