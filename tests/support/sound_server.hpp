// A sound server of the test's own, under a TempHome's runtime folder: a private session bus and either
// PulseAudio, or PipeWire with WirePlumber and pipewire-pulse (what most desktops run), each with the null
// sinks "main" (the default) and "second". pactl, parec, paplay and wpctl reach it through XDG_RUNTIME_DIR;
// no sound card is opened. Every process is ended by its id when the server goes. Used from one thread.
#pragma once

#include "test_support.hpp"

#include <memory>
#include <string>
#include <vector>

namespace trv::test {

enum class SoundServerKind { PulseAudio, PipeWire };

// "PulseAudio" or "PipeWire": the name parameterised tests carry.
std::string sound_server_name(SoundServerKind kind);
// Both kinds, for INSTANTIATE_TEST_SUITE_P.
inline constexpr SoundServerKind k_sound_servers[] = { SoundServerKind::PulseAudio, SoundServerKind::PipeWire };

class SoundServer {
public:
    // Start it before a test narrows PATH to its own tools.
    SoundServer(TempHome& home, SoundServerKind kind);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    SoundServerKind kind() const { return m_kind; }
    // An empty text when the server runs with its two sinks, else what went wrong.
    const std::string& failure() const { return m_failure; }

private:
    void start_pulseaudio();
    void start_pipewire();

    TempHome& m_home;
    SoundServerKind m_kind;
    std::string m_failure;
    std::unique_ptr<PrivateBus> m_bus;
    std::vector<std::unique_ptr<BackgroundProcess>> m_processes;  // PipeWire's three, in start order
};

}  // namespace trv::test
