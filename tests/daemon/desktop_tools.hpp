// Desktop tools for the desktop-control tests: fakes that record their arguments, a PATH that holds only
// the test's own tools, and real sound peers (a private bus, PulseAudio on two null sinks, mpv with its
// MPRIS plugin) that exist only for the test's lifetime. Used from the test's own thread.
#pragma once

#include "server/http_types.hpp"
#include "sound_server.hpp"
#include "test_support.hpp"
#include "trv/fd.hpp"
#include "wait_until.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace trv {
struct SharedState;
}

namespace trv::test {

// A daemon state with an API token and an event log in memory; requests go through the real router.
class ApiState {
public:
    ApiState();
    SharedState& state() { return *m_state; }
    HttpReply get(const std::string& target);
    HttpReply post(const std::string& target, const std::string& body);
    // The newest event-log messages, oldest first.
    std::vector<std::string> log_messages() const;

private:
    HttpReply send(const std::string& method, const std::string& target, const std::string& body);
    std::shared_ptr<SharedState> m_state;
};

// Fake tools in home.bin(), which becomes the whole PATH: a tool the test did not add is missing, never
// the machine's own. Each fake appends "name arg1 arg2 ..." to one shared log, then runs its script
// (shell built-ins only, as nothing else is on PATH).
class FakeTools {
public:
    // `fakes` maps each fake's name to its script.
    explicit FakeTools(TempHome& home, const std::map<std::string, std::string>& fakes = {});

    void add(const std::string& name, const std::string& script = "exit 0");
    // Puts the machine's own tool (found on the PATH the test started with) beside the fakes.
    void add_real(const std::string& name);
    std::vector<std::string> calls() const;
    void clear_calls();

private:
    TempHome& m_home;
    std::filesystem::path m_log;
    std::string m_system_path;
};

// A socket where PipeWire's would be ("pipewire-0" in home's runtime folder) that takes connections and
// answers nothing: enough for the daemon to count PipeWire as running, and a fake wpctl as its tool.
class PipeWireSocket {
public:
    explicit PipeWireSocket(TempHome& home);

private:
    Fd m_socket;
};

// A fake pactl script for FakeTools: the one sink "main" at the level written in dir/level, which
// "set-sink-volume" writes; "subscribe" writes its process id to dir/subscriber, then prints the lines of
// dir/events as they are appended, as a watcher does, until it is ended.
std::string watched_pactl(const std::filesystem::path& dir);

// A private session bus (made before FakeTools narrows PATH) with fake media players on it
// (tests/fakes/mpris_player.py); the players end before the bus.
class PlayersOnBus {
public:
    explicit PlayersOnBus(TempHome& home) : m_home(home), m_bus(home.root() / "bus") {}

    // Starts a player named `name` (or several, split by commas, on one connection) whose player object
    // reports `properties_json` (see the fake for the value kinds and `options`); its output notes every
    // property call it answered ("asked ...") or holds unanswered ("held ...").
    BackgroundProcess& start(const std::string& name, const std::string& properties_json, const std::vector<std::string>& options = {});
    // Ends the newest player; it leaves the bus with its process.
    void stop_newest() { m_players.pop_back(); }

private:
    TempHome& m_home;
    PrivateBus m_bus;
    std::vector<std::unique_ptr<BackgroundProcess>> m_players;
};

// A sound server of the test's own (PulseAudio unless asked for PipeWire) with the null sinks "main" (the
// default) and "second" on a private bus; mpv on request. Everything is stopped by process id at the end.
// Build it before FakeTools narrows PATH.
class SoundPeers {
public:
    explicit SoundPeers(TempHome& home, SoundServerKind kind = SoundServerKind::PulseAudio);
    ~SoundPeers();
    SoundPeers(const SoundPeers&) = delete;
    SoundPeers& operator=(const SoundPeers&) = delete;

    // An empty text when the peers run, else what went wrong.
    const std::string& failure() const { return m_server.failure(); }

    // mpv plays a tagged 30 s WAV (the title, "Test Band", "Test Album") with cover.png beside it;
    // returns once playerctl sees it playing with its tags read, or a failure text.
    std::string start_player(const std::string& title = "Test Song");
    std::filesystem::path cover() const { return m_media / "cover.png"; }

private:
    std::filesystem::path m_media;
    std::string m_mpv, m_playerctl;
    SoundServer m_server;
    pid_t m_player = -1;
};

}  // namespace trv::test
