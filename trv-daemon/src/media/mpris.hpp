// The media players on the session bus (MPRIS): their names and what their player object reports, read
// over one connection kept between reads, so a poll costs a few bus round trips and no process. Every
// player is asked at once and the answers are awaited together for a short time; a player that misses it
// is never awaited again until it answers, and shows its last answer (stale) meanwhile. Values arrive
// typed, so no text a player reports can move into another field, and each is bounded. One thread at a
// time uses an MprisBus.
#pragma once

#include "dbus/sd_bus.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trv {

// Bounds on what one player can put into a status, whatever it sends.
inline constexpr size_t k_max_player_text_bytes = 4096;  // each text, cut at a UTF-8 boundary
inline constexpr size_t k_max_art_url_bytes = 32768;  // a longer address is left out: cut, it points nowhere
inline constexpr size_t k_max_artists = 16;  // names of xesam:artist joined
inline constexpr size_t k_max_listed_players = 32;

// What one player's "org.mpris.MediaPlayer2.Player" object reports.
struct PlayerReading {
    std::string status;  // PlaybackStatus as the player gives it; empty when it cannot be read
    bool has_track = false;  // the player gave metadata with at least one entry
    std::string title;
    std::string artist;  // xesam:artist, its names joined by ", "
    std::string album;
    std::string art_url;
    double length = 0.0;    // mpris:length as the player gives it (microseconds by the standard)
    double position = 0.0;  // Position as the player gives it (microseconds by the standard)
    std::optional<double> volume;
};

// A player as one read saw it.
struct PlayerAnswer {
    std::string name;  // what follows "org.mpris.MediaPlayer2."
    PlayerReading reading;
    bool stale = false;  // its newest answer is older than this read: it has not answered since
};

class MprisBus {
public:
    MprisBus() = default;
    MprisBus(const MprisBus&) = delete;
    MprisBus& operator=(const MprisBus&) = delete;

    // The players on the bus in byte order of their names (at most k_max_listed_players), each with its
    // newest answer; a player that has never answered is left out. Returns at most `deadline` after it
    // was called; an unreachable bus gives none.
    std::vector<PlayerAnswer> read_players(std::chrono::milliseconds deadline);

    // What a player in the middle of a call needs: its newest answer and the call still out.
    struct Player {
        PlayerReading reading;
        bool answered = false;  // some answer came, ever
        bool late = false;  // missed a read's deadline and has not answered since
        bool fresh = false;  // answered during the current read
        SdBusSlot call;  // the GetAll still out, if any
    };

private:
    bool connect();
    void disconnect();
    std::optional<std::vector<std::string>> player_names(std::chrono::steady_clock::time_point deadline);
    void ask(const std::string& name, Player& player);
    // Dispatches what has arrived and waits for more until `done` holds or the deadline passes; false
    // when the connection broke.
    template<typename Done>
    bool pump(Done done, std::chrono::steady_clock::time_point deadline);

    SdBus m_bus;
    std::map<std::string, Player> m_players;  // declared after the bus: their calls go before it
};

// One read of the players at a time over the kept connection: a caller that comes while a read runs
// waits for that read and takes its answers instead of starting another. Any thread.
class PlayerReads {
public:
    std::vector<PlayerAnswer> read(std::chrono::milliseconds deadline);

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_running = false;
    uint64_t m_reads = 0;  // reads finished
    std::vector<PlayerAnswer> m_answers;  // of the newest read
    MprisBus m_bus;  // touched only by the caller that set m_running
};

}  // namespace trv
