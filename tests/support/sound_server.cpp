/*
 * Starts a private session bus and then one of two sound servers, and takes them down again in the
 * destructor. PulseAudio puts itself in the background and is found again through its pid file,
 * while PipeWire's three programs are held in m_processes. Each stage waits for what the next one
 * connects to. The failures checked for here end up in m_failure, so a test should read failure()
 * before using the server.
 */
#include "sound_server.hpp"

#include "trv/process.hpp"
#include "wait_until.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace trv::test {

namespace {

using namespace std::chrono_literals;

// WirePlumber would otherwise open the machine's sound cards, cameras and Bluetooth adapters.
constexpr const char* k_no_devices = "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n";
constexpr const char* k_no_bluetooth = "bluez_monitor.enabled = false\n";

}  // namespace

std::string sound_server_name(SoundServerKind kind) { return kind == SoundServerKind::PipeWire ? "PipeWire" : "PulseAudio"; }

SoundServer::SoundServer(TempHome& home, SoundServerKind kind)
    : m_home(home)
    , m_kind(kind)
{
    try {
        m_bus = std::make_unique<PrivateBus>(home.root() / "sound");
    } catch (const std::exception& e) {
        m_failure = std::string(e.what()) + " (scripts/setup installs dbus-daemon)";
        return;
    }
    if (kind == SoundServerKind::PipeWire)
        start_pipewire();
    else
        start_pulseaudio();
}

void SoundServer::start_pulseaudio()
{
    // With -n no default script is read, so only the modules listed here load. The negative idle
    // time keeps the server running while no client is connected.
    auto pulse = run_capture("pulseaudio", { "-n", "--daemonize=yes", "--exit-idle-time=-1",
        "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=main",
        "-L", "module-null-sink sink_name=second", "-L", "module-always-sink" });
    if (!pulse.ok())
        m_failure = "pulseaudio did not start (scripts/setup installs it): " + pulse.error();
}

void SoundServer::start_pipewire()
{
    std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::create_directories(config / "wireplumber" / "main.lua.d");
    std::filesystem::create_directories(config / "wireplumber" / "bluetooth.lua.d");
    write_text(config / "wireplumber" / "main.lua.d" / "51-no-devices.lua", k_no_devices);
    write_text(config / "wireplumber" / "bluetooth.lua.d" / "51-no-bluetooth.lua", k_no_bluetooth);
    try {
        for (const char* program : { "pipewire", "wireplumber", "pipewire-pulse" }) {
            // The order is relied on below: index 1 is wireplumber and the last entry is
            // pipewire-pulse, whose output goes into the failure texts.
            m_processes.push_back(std::make_unique<BackgroundProcess>(std::vector<std::string> { program },
                m_home.root() / (std::string(program) + ".log")));
            // The session manager and the PulseAudio front end connect to PipeWire's socket.
            if (m_processes.size() == 1 && !wait_until([&] { return std::filesystem::exists(m_home.runtime() / "pipewire-0"); }, 10s))
                throw std::runtime_error("pipewire made no socket: " + m_processes.back()->output());
        }
    } catch (const std::exception& e) {
        m_failure = std::string(e.what()) + " (scripts/setup installs pipewire, wireplumber and pipewire-pulse)";
        return;
    }
    // A started process may not be serving yet, and the module loads below need an answering
    // server.
    if (!wait_until([] { return run_capture("pactl", { "info" }).ok(); }, 10s)) {
        m_failure = "pipewire-pulse does not answer: " + m_processes.back()->output();
        return;
    }
    for (const char* sink : { "main", "second" }) {
        if (auto loaded = run_capture("pactl", { "load-module", "module-null-sink", std::string("sink_name=") + sink }); !loaded.ok()) {
            m_failure = "pipewire-pulse made no null sink: " + loaded.error();
            return;
        }
    }
    // The default becomes "main" once WirePlumber has taken the choice; wpctl then finds it too.
    auto ready = [] {
        // The choice is made again on each try, since an early one may not have taken effect.
        // Success needs both views to agree: pactl names "main" and wpctl can resolve the default
        // sink.
        if (!run_capture("pactl", { "set-default-sink", "main" }).ok())
            return false;
        auto named = run_capture("pactl", { "get-default-sink" });
        return named.ok() && *named == "main" && run_capture("wpctl", { "get-volume", "@DEFAULT_AUDIO_SINK@" }).ok();
    };
    if (!wait_until(ready, 10s))
        m_failure = "wireplumber did not make \"main\" the default output: " + m_processes[1]->output();
}

SoundServer::~SoundServer()
{
    // Popping from the back ends the programs newest first, so pipewire goes after the two that
    // connect to it. The bus is a member and outlasts this whole body.
    while (!m_processes.empty())
        m_processes.pop_back();
    std::ifstream pid_file(m_home.runtime() / "pulse" / "pid");
    pid_t pulse = -1;
    // The pid must be positive because kill treats 0 and negative numbers as groups of processes,
    // and -1 as every process it may signal. Signal 0 below sends nothing and only tells whether
    // the process still exists.
    if (m_kind == SoundServerKind::PulseAudio && pid_file >> pulse && pulse > 0 && ::kill(pulse, SIGTERM) == 0) {
        // Gone before the test's folder is: it could write into it otherwise.
        if (!wait_until([pulse] { return ::kill(pulse, 0) != 0; }, 3s))
            ::kill(pulse, SIGKILL);
    }
}

}  // namespace trv::test
