/*
 * Builds the surroundings of the desktop tests: a daemon state reached through its router, a PATH
 * of logged fakes, and peers such as a listening socket, mpv and players on a private bus. PATH is
 * state shared by the whole process: FakeTools replaces it and keeps the earlier value, which
 * add_real uses to look up the machine's tools. SoundPeers resolves mpv and playerctl in its
 * constructor, so it has to be built before that. Fakes and tests meet in files: each fake appends
 * its call to a log that calls() reads back, and the fake pactl keeps its volume level in a file.
 */
#include "desktop_tools.hpp"

#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "trv/process.hpp"
#include "trv_test_paths.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace trv::test {

namespace {

using namespace std::chrono_literals;

// A small WAV of silence whose LIST/INFO chunk carries the title, artist and album.
std::string tagged_wav(unsigned seconds, const std::string& title)
{
    // RIFF numbers are little-endian: 8000, which is 0x1F40, becomes the bytes 40 1F 00 00.
    auto u32 = [](uint32_t v) { return std::string { char(v), char(v >> 8), char(v >> 16), char(v >> 24) }; };
    auto u16 = [](uint16_t v) { return std::string { char(v), char(v >> 8) }; };
    auto chunk = [&](std::string tag, std::string body) {
        // The pad byte is added before the size is taken, so the size includes it: "Test Album"
        // with its closing zero is 11 bytes and is written as 12.
        if (body.size() % 2)
            body.push_back('\0');
        return tag + u32(static_cast<uint32_t>(body.size())) + body;
    };
    auto text = [](std::string value) { return value + '\0'; };
    constexpr uint32_t rate = 8000;
    // In order: PCM, one channel, the sample rate, bytes per second, bytes per frame, bits per
    // sample. With one byte per frame the two rates are equal.
    std::string format = u16(1) + u16(1) + u32(rate) + u32(rate) + u16(1) + u16(8);
    std::string info = "INFO" + chunk("INAM", text(title)) + chunk("IART", text("Test Band"))
        + chunk("IPRD", text("Test Album"));
    // Samples of 8 bits are unsigned, so silence is the midpoint 0x80, not 0. 30 seconds take
    // 240000 bytes.
    std::string body = "WAVE" + chunk("fmt ", format) + chunk("LIST", info)
        + chunk("data", std::string(rate * seconds, '\x80'));
    return "RIFF" + u32(static_cast<uint32_t>(body.size())) + body;
}

// Ends a peer and waits until it is gone, so that it cannot write into the test's folder once that has
// been removed.
void stop(pid_t pid)
{
    // The player id is -1 until mpv has started, and kill() with -1 or 0 would signal whole sets
    // of processes instead of one.
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0)
        return;
    if (!wait_until([pid] { return ::kill(pid, 0) != 0; }, 3s))
        ::kill(pid, SIGKILL);
}

constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

}  // namespace

ApiState::ApiState()
{
    DaemonConfig config = default_config();
    config.api_token = k_token;
    config.api_password_hash = hash_password("pass");
    m_state = build_state(std::move(config), std::make_shared<EventLog>());
}

HttpReply ApiState::get(const std::string& target) { return send("GET", target, {}); }

HttpReply ApiState::post(const std::string& target, const std::string& body) { return send("POST", target, body); }

HttpReply ApiState::send(const std::string& method, const std::string& target, const std::string& body)
{
    // The request names loopback as its sender and carries the same token that the constructor put
    // into the configuration.
    auto request = make_test_request(method, target, body, std::string("127.0.0.1"),
        { { "Authorization", std::string("Bearer ") + k_token } });
    return dispatch_request(*m_state, request);
}

std::vector<std::string> ApiState::log_messages() const
{
    std::vector<std::string> messages;
    for (auto& entry : log_tail(*m_state->log, k_event_log_capacity))
        messages.push_back(entry.message);
    return messages;
}

FakeTools::FakeTools(TempHome& home, const std::map<std::string, std::string>& fakes)
    : m_home(home)
    , m_log(home.root() / "calls.log")
{
    const char* path = std::getenv("PATH");
    // Copied into a string before setenv runs, because the pointer from getenv may not survive a
    // change of the variable.
    m_system_path = path ? path : "/usr/bin:/bin";
    ::setenv("PATH", home.bin().c_str(), 1);
    for (const auto& [name, script] : fakes)
        add(name, script);
}

void FakeTools::add(const std::string& name, const std::string& script)
{
    // The line is built first and appended with one write: fakes run side by side append whole lines, and a
    // test reading the log while a tool runs never sees a call without its arguments.
    m_home.add_tool(name,
        "trv_call='" + name + "'; for a in \"$@\"; do trv_call=\"$trv_call $a\"; done; printf '%s\\n' \"$trv_call\" >> '"
            + m_log.string() + "'\n" + script);
}

void FakeTools::add_real(const std::string& name)
{
    // The old PATH is back only for the lookup, then the narrow one returns. A tool that is not
    // found gets no link and stays missing for the test.
    std::string saved = std::getenv("PATH");
    ::setenv("PATH", m_system_path.c_str(), 1);
    auto found = which(name);
    ::setenv("PATH", saved.c_str(), 1);
    if (found)
        std::filesystem::create_symlink(*found, m_home.bin() / name);
}

std::vector<std::string> FakeTools::calls() const
{
    std::vector<std::string> lines;
    std::istringstream text(read_text(m_log));
    // getline reports the end of the text only when the last line has no newline: "a\nb" yields
    // "a" and drops "b", while "a\nb\n" yields both.
    for (std::string line; std::getline(text, line);) {
        if (text.eof())
            break;  // a line still being written (no newline yet) is not a call yet
        lines.push_back(line);
    }
    return lines;
}

// Removing a log that does not exist is no error, and the next fake creates it again with its >>.
void FakeTools::clear_calls() { std::filesystem::remove(m_log); }

PipeWireSocket::PipeWireSocket(TempHome& home)
    : m_socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = (home.runtime() / "pipewire-0").string();
    // A path as long as the field is refused too, since one byte must remain for the closing zero,
    // which the zeroed address supplies.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("runtime folder path too long for a socket: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    // Nothing accepts the connections: a client's connect succeeds once the kernel has queued it
    // in the backlog.
    if (::bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(m_socket.get(), 16) != 0)
        throw std::runtime_error("cannot listen on " + path);
}

SoundPeers::SoundPeers(TempHome& home, SoundServerKind kind)
    : m_media(home.root() / "music")
    // Found now, while PATH is still the machine's: the test may narrow it to its own tools later.
    , m_mpv(which("mpv").value_or("mpv"))
    , m_playerctl(which("playerctl").value_or("playerctl"))
    , m_server(home, kind)
{
}

// The body runs before the members are destroyed, so mpv ends while its sound server is still
// there.
SoundPeers::~SoundPeers() { stop(m_player); }

std::string SoundPeers::start_player(const std::string& title)
{
    std::filesystem::create_directories(m_media);
    write_text(m_media / "song.wav", tagged_wav(30, title));
    write_text(m_media / "cover.png", "\x89PNG\r\n\x1a\n");
    // --no-config keeps the user's settings out, --ao=null plays without a sound device, and
    // --idle=yes keeps mpv alive after the song ends.
    auto player = spawn_command(m_mpv, { "--no-config", "--no-video", "--ao=null", "--idle=yes",
        "--script=/usr/lib/mpv-mpris/mpris.so", (m_media / "song.wav").string() });
    if (!player.ok())
        return "mpv did not start (scripts/setup installs mpv and mpv-mpris): " + player.error();
    m_player = *player;
    auto playing = [&] {
        auto shown = run_capture(m_playerctl, { "--player", "mpv", "metadata", "xesam:title" });
        auto status = run_capture(m_playerctl, { "--player", "mpv", "status" });
        // The title proves that the tags have been read, and the status that playback has begun;
        // either can come first.
        return shown.ok() && *shown == title && status.ok() && *status == "Playing";
    };
    if (!wait_until(playing, 10s))
        return "mpv did not show up playing on the test bus";
    return {};
}

std::string watched_pactl(const std::filesystem::path& dir)
{
    std::string d = dir.string();
    // "$*" joins the arguments, so 'list sinks' matches only that exact call. exec leaves tail
    // with the id just written to the subscriber file, and -n +1 also prints events added before
    // it started. For a volume of 40%, the suffix removal stores 40, which the listing reads back.
    return "case \"$*\" in subscribe) echo $$ > '" + d + "/subscriber'; exec /usr/bin/tail -n +1 -f '" + d + "/events';; "
        "get-default-sink) echo main;; "
        "'list sinks') read level < '" + d + "/level'; printf 'Sink #0\\n\\tName: main\\n\\tMute: no\\n\\tVolume: mono: 1 / %s%% / 0 dB\\n' \"$level\";; "
        "set-sink-volume*) echo \"${3%\\%}\" > '" + d + "/level';; esac";
}

BackgroundProcess& PlayersOnBus::start(const std::string& name, const std::string& properties_json, const std::vector<std::string>& options)
{
    std::vector<std::string> argv { "/usr/bin/python3", std::string(TRV_TESTS_DIR) + "/fakes/mpris_player.py", name, properties_json };
    argv.insert(argv.end(), options.begin(), options.end());
    // The vector holds pointers, so a reference returned earlier stays valid when later starts
    // make it grow, until that player is stopped.
    m_players.push_back(std::make_unique<BackgroundProcess>(argv, m_home.root() / ("player-" + name.substr(0, 40) + ".out")));
    if (!m_players.back()->wait_for_output("ready", 30s))
        throw std::runtime_error("the fake player did not start: " + m_players.back()->output());
    return *m_players.back();
}

}  // namespace trv::test
