// The media part of the shared state (the player the deck picked and the one-entry cover-art cache, each
// behind its own mutex, the kept connection to the players and the kept reading of the output), the media
// status record (the players read from the session bus) and the player commands (run through
// "playerctl"). Request threads and the window call in; a lock is held only to copy or replace, never
// while a tool or a bus call runs.
#pragma once

#include "trv/json_writer.hpp"
#include "trv/result.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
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

class PlayerReads;
class VolumeCache;

struct MediaPart {
    MediaPart();
    ~MediaPart();
    std::mutex player_mutex;
    std::string selected_player;  // empty: no player picked
    std::mutex cache_mutex;
    ArtCache art_cache;
    std::unique_ptr<PlayerReads> players;  // the kept bus connection and each player's newest answer
    std::unique_ptr<VolumeCache> volume;  // the output's kept reading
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

inline constexpr std::string_view k_no_players = "нет mpris-плееров · запустите музыку или видео";

// The players are asked at once and awaited this long at most; one that misses it shows its last answer,
// or is left out until it answers.
inline constexpr std::chrono::milliseconds k_player_deadline { 300 };

// The status of the media players and the default output: the players read over the kept bus connection,
// the output copied from the kept reading (no process starts). Never fails: a problem is carried in
// "available" and "error".
MediaStatus player_metadata(MediaPart& media);
// Ends what the media part keeps running (the output's watcher).
void stop_media(MediaPart& media);
void set_selected_player(MediaPart& media, std::string_view name);
std::string selected_player(MediaPart& media);

// "playerctl COMMAND" for whatever player the tool picks; answers the command itself.
Result<std::string> playerctl_command(const std::string& command);

// One control request's body ({"action", "value", "player"}) carried out; the reply's message, or the
// text of a 400.
Result<std::string> media_control(MediaPart& media, const nlohmann::json& body);

void write_json(JsonWriter& writer, const MediaStatus& status);

}  // namespace trv
