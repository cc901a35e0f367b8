// The deck's own screen and sound on the computer: the newest uploaded frame, the decks that sent frames,
// the watch window kept open by viewers, and the one sound player. Request threads, the window and the
// "trv-deck-audio" watchdog share them; the watch values and chunk counters are atomics read without locks.
#pragma once

#include "trv/process.hpp"
#include "trv/json_writer.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trv {

constexpr uint64_t k_deck_watch_ms = 8000;  // how long one deck-view poll keeps the deck sending frames

struct DeckFrame {
    std::string jpeg;
    std::string page;
    uint64_t ts_ms = 0;  // wall-clock ms of arrival
    uint64_t seq = 0;    // the state's seq after this frame
    uint32_t width = 0;  // as the deck reported it
    uint32_t height = 0;
};

struct DeckClient {
    std::string id;
    std::string name;
    std::string page;
    std::string version;
    uint64_t last_ms = 0;  // wall-clock ms of its newest frame
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct DeckViewState {
    std::mutex mutex;
    std::optional<DeckFrame> frame;  // the newest from any deck
    std::map<std::string, DeckClient> clients;  // by device id; entries are never removed
    uint64_t seq = 0;  // frames accepted since start
    std::atomic<uint64_t> watch_until { 0 };  // wall-clock ms until which somebody watches
    std::atomic<bool> watch_set { false };
};

struct DeckClientStatus {
    std::string id;
    std::string name;
    std::string page;
    std::string version;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t last_ms = 0;
    bool online = false;
    uint64_t frames = 0;
    uint64_t bytes = 0;
};

struct DeckViewStatus {
    bool live = false;
    uint64_t frame_ms = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string page;
    uint64_t seq = 0;
    bool watched = false;
    std::vector<DeckClientStatus> clients;  // online first, then newest first, then by name
};

struct DeckSoundPlayer {
    std::atomic<uint64_t> last_chunk_ms { 0 };  // wall-clock ms of the newest chunk played; 0: none yet
    std::atomic<uint64_t> bytes { 0 };          // written to players since start
    ChildSlot player;
    // The format the player in `player` was started with; guarded by player.mutex.
    uint32_t player_rate = 0;
    uint8_t player_channels = 0;
};

DeckViewStatus deck_view_snapshot(DeckViewState& deck);
// The newest uploaded JPEG, or none before the first upload.
std::optional<std::string> deck_frame_snapshot(DeckViewState& deck);

// Thread body of "trv-deck-audio": every 500 ms, ends the player once no chunk came for 1500 ms; returns
// when the stop flag is set.
void stream_watchdog(std::shared_ptr<DeckSoundPlayer> player, std::shared_ptr<std::atomic<bool>> stop);

void write_json(JsonWriter& writer, const DeckClientStatus& client);
void write_json(JsonWriter& writer, const DeckViewStatus& status);

}  // namespace trv
