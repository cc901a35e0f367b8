// The media players on the session bus (MPRIS): their names and what their player object reports, read
// through one private connection per status, so a poll costs a few bus round trips and no process. The
// values arrive typed, so no text a player reports can move into another field. One thread uses a
// connection; nothing is kept between connections.
#pragma once

#include "dbus/sd_bus.hpp"
#include "trv/result.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trv {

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

class MprisBus {
public:
    // The user's session bus; calls on it give up after `deadline` (a hung player is a failed read).
    static Result<MprisBus> open(std::chrono::milliseconds deadline);

    // The names that follow "org.mpris.MediaPlayer2." on the bus, in byte order; empty when the bus
    // cannot list them.
    std::vector<std::string> player_names();
    // Everything the player's object reports in one call; the defaults when the call fails.
    PlayerReading read_player(const std::string& name);

private:
    explicit MprisBus(SdBus bus) : m_bus(std::move(bus)) {}
    SdBus m_bus;
};

}  // namespace trv
