// The routes a deck reaches before it holds the API token: the public ping, the HTML status page and
// pairing by password, with the per-peer throttle of wrong passwords and the pause of every pairing
// once all peers together used up their budget. Request threads call these, the window reads and lifts
// the pause; the throttle map is the shared state's pair_attempts, locked apart from the configuration.
#pragma once

#include "server/http_types.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv {

struct SharedState;
struct DaemonConfig;
struct PairAttempts;
class JsonWriter;

constexpr std::chrono::seconds k_pair_window { 600 };
constexpr uint32_t k_pair_max_failures = 5;  // wrong passwords per window before every attempt is refused
// Wrong passwords of all peers together per window before every pairing is refused: many source
// addresses must not multiply the guesses a password has to withstand.
constexpr uint32_t k_pair_max_failures_all = 50;
// Distinct peers remembered at once. No live window is ever forgotten (that would free a blocked peer),
// so when the map is full new peers are refused until windows expire.
constexpr size_t k_pair_max_peers = 4096;
// The key under which every loopback source is counted: each is the same local user.
constexpr std::string_view k_pair_loopback_key = "127.0.0.0/8";
// Paired clients kept in the configuration; a new one beyond them is refused (a known one re-pairs).
constexpr size_t k_pair_max_clients = 64;
// Bytes kept of a client's name and identity, cut on a character boundary, as the daemon's own name.
constexpr size_t k_client_text_bytes = 128;

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Pairing paused for every peer: the wrong passwords of all peers together used up the shared window's
// budget. The window's end lifts it, or the person at the computer in the window.
struct PairingPause {
    uint64_t since_ms = 0;  // wall clock of the wrong password that used up the budget
    uint64_t until_ms = 0;  // wall clock at which the shared window ends
    uint32_t failures = 0;
    std::vector<std::pair<std::string, uint32_t>> sources;  // peer key and its wrong passwords, in key order
    bool operator==(const PairingPause&) const = default;
};

// The pause now, or nothing while pairing is open. Takes the attempts lock.
std::optional<PairingPause> pairing_pause(PairAttempts& attempts,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// Lifts the pause: the shared window starts afresh, while each peer's own window (and block) stays.
// Logs who allowed it; false when nothing was paused.
bool allow_pairing_again(SharedState& state, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// The one log line of a pause: the count and every source address once, with its wrong passwords.
std::string pairing_pause_log_line(const PairingPause& pause);

// The reply of pairing, token rotation and password change.
struct PairResult {
    std::string token;
    std::string daemon_name;
    std::string daemon_id;
    std::string version;
    uint16_t api_port = 0;
};

PairResult make_pair_result(const DaemonConfig& config, std::string token);
void write_json(JsonWriter& writer, const PairResult& result);
HttpReply respond_pair_result(const PairResult& result);

// GET "/api/v1/ping": who this daemon is and whether a password is set. Open to every peer.
HttpReply handle_ping(SharedState& state);
// GET "/" and "/index.html": the small HTML page for a browser. Open to every peer.
HttpReply handle_status_page(SharedState& state);
// POST "/api/v1/pair": the router has applied the private-network guard; no token is asked. `now` is
// the monotonic clock of the throttle window (replaceable in tests).
HttpReply handle_pair(SharedState& state, HttpRequest& request, const SteadyNow& now = {});

// "&", "<", ">" and '"' as HTML entities, in that order; apostrophes stay.
std::string html_escape(std::string_view text);

}  // namespace trv
