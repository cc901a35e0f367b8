// The virtual pads: each is a VIIPER bus with one device and its open stream, fed by a feeder thread
// from a channel of 8 states that the UDP input thread fills. The pads map lives in ViiperManager; a
// Pad is shared by the map, its feeder and its output reader. Lock order: pads map, rumble, error.
#pragma once

#include "trv/config.hpp"
#include "trv/json_writer.hpp"
#include "trv/result.hpp"
#include "viiper/input_packet.hpp"
#include "viiper/reports.hpp"
#include "pads/status_record.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct SharedState;
struct ViiperManager;

// A bounded queue of pad states: the input thread offers without waiting, the feeder waits.
class PadChannel {
public:
    static constexpr size_t k_capacity = 8;
    enum class Received { State, TimedOut, Closed };

    // False when the channel is full or closed: the state is dropped.
    bool offer(const viiper::PadState& state);
    Received receive(viiper::PadState& state, std::chrono::milliseconds limit);
    // Wakes the receiver at once; later offers are refused.
    void close();

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::array<viiper::PadState, k_capacity> m_ring {};
    size_t m_head = 0;
    size_t m_count = 0;
    bool m_closed = false;
};

struct Pad {
    PadChannel input;
    std::string id;  // 8 lowercase hex characters
    std::string name;
    std::string dev_id;
    std::string udp_secret;  // 32 characters of k_secret_alphabet
    viiper::PadTag tag {};  // the start of SHA-256 over udp_secret, which every datagram carries
    uint64_t created_at = 0;  // wall-clock ms
    std::atomic<uint64_t> last_input_ms { 0 };  // wall-clock ms of the last accepted datagram
    std::mutex rumble_mutex;
    std::array<uint8_t, 2> rumble {};  // [large, small] motor strengths
    std::mutex error_mutex;
    std::string error;  // why the pad's stream ended: the first failure, kept
    uint32_t bus_id = 0;
    PadKind kind = PadKind::Xbox360;
    std::atomic<bool> connected { true };
    std::atomic<bool> stop { false };
    // The pad's stream ended without the daemon closing it (VIIPER stopped or dropped the device): the
    // server run that gave bus_id and dev_id is over, and a later run hands the same ids to other
    // devices, so they are never sent to VIIPER again.
    std::atomic<bool> stale { false };
    // Whether the feeder runs; datagrams set `connected` only then. Changed with `connected` together.
    std::mutex link_mutex;
    bool feeding = false;
    // Whether the feeder's thread still runs (it ends after its last write and the stream's close); under
    // link_mutex, feeder_ended is notified when it turns false.
    bool feeder_running = false;
    std::condition_variable feeder_ended;
};

struct PadFeedback {
    std::array<uint8_t, 2> rumble {};
    uint64_t last_input_ms = 0;
    bool connected = false;
};

constexpr std::string_view k_secret_alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";

std::string_view pad_kind_label(PadKind kind);
// Whether a running VIIPER of this version lacks the DualSense and ns2pro devices (older than 0.7.0).
// Development builds report "0.7.0-7-g88f66f1" (the release before the first "-" counts) and local builds
// "0.0.1-dev"; those, an empty version and versions that are no dotted numbers pass.
bool viiper_too_old(std::string_view version);
std::string make_udp_secret();

Result<CreatedPad> create_pad(ViiperManager& manager, const DaemonConfig& config, std::string_view name, PadKind kind);
Result<void> remove_pad(ViiperManager& manager, std::string_view id);
std::shared_ptr<Pad> find_pad(ViiperManager& manager, std::string_view id);
// In creation order.
std::vector<PadInfo> list_pads(ViiperManager& manager);
PadInfo pad_state_snapshot(Pad& pad);
// Sets every pad's stop flag and empties the map; no VIIPER request is sent.
void stop_pads(ViiperManager& manager);

// Records a datagram for the pad: its time, `connected` while the feeder runs, the state offered.
void accept_pad_input(Pad& pad, const viiper::PadState& state);

void write_json(JsonWriter& writer, const PadFeedback& feedback);

}  // namespace trv
