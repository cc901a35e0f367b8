// A pad's feeder thread: the only writer of the pad's device stream. It sends each state from the pad's
// channel as the kind's input report, a neutral report once after 900 ms of silence, starts the output
// reader that keeps the rumble, and closes the stream when the pad stops, a write fails or the server
// ends the stream; the last two leave the pad stale (its VIIPER ids are never used again).
#pragma once

#include "pads/pads.hpp"
#include "trv/event_log.hpp"
#include "viiper/device_stream.hpp"

#include <memory>
#include <optional>
#include <span>

namespace trv {

// The two motor strengths the deck gets, [large, small], from one output report of the kind; nothing when
// the report sets no motors (a Switch 2 Pro player-LED command), which leaves them as they were.
std::optional<std::array<uint8_t, 2>> rumble_motors(PadKind kind, std::span<const uint8_t> report);

Result<void> send_pad_state(viiper::DeviceStream& stream, const viiper::PadState& state, PadKind kind);
// Starts the feeder on a thread of its own; false (and the stream closed) when no thread can be made.
bool start_pad_feeder(std::shared_ptr<Pad> pad, std::shared_ptr<EventLog> log, std::unique_ptr<viiper::DeviceStream> stream);
// Sets the stop flag and wakes the feeder, which sends a neutral report and closes the stream; waits
// (at most k_feeder_stop_wait) until it has done so.
constexpr auto k_feeder_stop_wait = std::chrono::seconds(2);
void stop_pad(Pad& pad);

}  // namespace trv
