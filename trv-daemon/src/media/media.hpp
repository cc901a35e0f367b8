// The media part of the shared state: the media player the deck picked and the one-entry cover-art
// cache, each behind its own mutex, plus the media reply record. Request threads and the
// window read and write it; every lock is held only to copy or replace.
#pragma once

#include "trv/json_writer.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// The newest cover image fetched, kept until another address is fetched; counts only with bytes.
struct ArtCache {
    std::string url;
    std::string bytes;
};

struct MediaPart {
    std::mutex player_mutex;
    std::string selected_player;  // empty: no player picked
    std::mutex cache_mutex;
    ArtCache art_cache;
};

struct MediaStatus {
    bool available = false;
    std::string player;
    std::vector<std::string> players;
    std::string status;
    std::string title;
    std::string artist;
    std::string album;
    std::string art_url;
    std::string art_id;
    double position = 0.0;  // seconds
    double length = 0.0;    // seconds
    std::optional<double> player_volume;
    uint8_t volume = 0;  // default output, percent
    bool muted = false;
    std::string sink;
    std::vector<std::string> sinks;
    std::string error;
    uint64_t updated_ms = 0;
};

// The status of the media players. Never fails: a problem is carried in "error".
MediaStatus player_metadata(MediaPart& media);
void set_selected_player(MediaPart& media, std::string_view name);

void write_json(JsonWriter& writer, const MediaStatus& status);

}  // namespace trv
