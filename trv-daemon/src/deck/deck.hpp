// The deck's own screen on the computer: the newest uploaded frame, the decks that sent frames (at most
// k_deck_max_clients) and the watch window kept open by viewers. Request threads and the window share it;
// the watch values are atomics read without the lock. The deck's sound lives in deck/sound.hpp.
#pragma once

#include "trv/json_writer.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

constexpr uint64_t k_deck_watch_ms = 8000;  // how long one deck-view poll keeps the deck sending frames
constexpr size_t k_deck_max_frame = 4'194'304;  // bytes of an upload kept; the rest stays unread
constexpr size_t k_deck_max_clients = 64;  // decks listed; a new one replaces the longest-silent offline one
constexpr size_t k_deck_max_text = 256;  // bytes kept of each text a deck reports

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
    std::map<std::string, DeckClient> clients;  // by device id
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

// What one upload says about its deck, from the query; texts trimmed and cut to k_deck_max_text.
struct DeckUpload {
    std::string device;  // "deck" when the query names none
    std::string name;
    std::string page;
    std::string version;
    uint32_t width = 0;  // at most 8192
    uint32_t height = 0;
};

DeckUpload deck_upload_from_query(std::string_view query);
// Stores the frame as the newest of all decks and updates its deck's entry; `now` is wall-clock ms.
void accept_deck_frame(DeckViewState& deck, const DeckUpload& upload, std::string jpeg, uint64_t now);

DeckViewStatus deck_view_snapshot(DeckViewState& deck);
// The newest uploaded JPEG, or none before the first upload.
std::optional<std::string> deck_frame_snapshot(DeckViewState& deck);

void write_json(JsonWriter& writer, const DeckClientStatus& client);
void write_json(JsonWriter& writer, const DeckViewStatus& status);

}  // namespace trv
