// The deck's sound through each real sound server (PulseAudio, and PipeWire through pipewire-pulse): chunks posted to the route are played by paplay into the
// default null sink, and parec on that sink's monitor hears them.
#include "deck/sound.hpp"
#include "../desktop_tools.hpp"
#include "state.hpp"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace trv {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t k_rate = 48000;
constexpr size_t k_chunk_frames = k_rate / 50;  // 20 ms

// 20 ms of a 1 kHz tone, stereo, signed 16-bit little-endian, amplitude 8000.
std::string tone_chunk(size_t first_frame)
{
    std::string pcm;
    for (size_t i = 0; i < k_chunk_frames; ++i) {
        double t = static_cast<double>(first_frame + i) / k_rate;
        auto sample = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * t));
        for (int channel = 0; channel < 2; ++channel) {
            pcm.push_back(static_cast<char>(sample & 0xff));
            pcm.push_back(static_cast<char>((sample >> 8) & 0xff));
        }
    }
    return pcm;
}

// Reads what the recorder delivers for at most `limit`; the loudest sample seen, stopping early once
// one is louder than `enough`.
int loudest_sample(int fd, std::chrono::milliseconds limit, int enough)
{
    int loudest = 0;
    std::string pending;
    auto end = std::chrono::steady_clock::now() + limit;
    char buffer[8192];
    while (loudest <= enough && std::chrono::steady_clock::now() < end) {
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(got));
        size_t whole = pending.size() / 2 * 2;
        for (size_t i = 0; i < whole; i += 2) {
            auto sample = static_cast<int16_t>(static_cast<uint8_t>(pending[i]) | (static_cast<uint8_t>(pending[i + 1]) << 8));
            loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
        }
        pending.erase(0, whole);
    }
    return loudest;
}

struct DeckSoundPeers : testing::TestWithParam<test::SoundServerKind> {};

TEST_P(DeckSoundPeers, PaplayPlaysTheChunksIntoTheSink)
{
    std::signal(SIGPIPE, SIG_IGN);
    test::TempHome home;
    test::SoundPeers peers { home, GetParam() };
    ASSERT_EQ(peers.failure(), "");
    test::FakeTools tools { home };  // PATH: paplay and parec only, so pw-cat is never chosen
    tools.add_real("paplay");
    tools.add_real("parec");
    test::ApiState api;

    auto recorder = spawn({ .program = "parec", .args = { "-d", "main.monitor", "--raw", "--format=s16le",
        "--rate=48000", "--channels=2" }, .out = Stdio::Pipe });
    ASSERT_TRUE(recorder.ok()) << recorder.error();
    // The monitor delivers silence first; once it does, the recording runs.
    EXPECT_LT(loudest_sample(recorder->stdout_fd(), 3s, 0), 100);

    api.get("/api/v1/deck");
    // paplay starts playing once its buffer (about 2 s with its default settings) is full: send 3 s.
    for (size_t i = 0; i < 150; ++i) {
        auto reply = api.post("/api/v1/deck/audio?rate=48000&channels=2", tone_chunk(i * k_chunk_frames));
        ASSERT_EQ(reply.status, 200u) << reply.body;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(loudest_sample(recorder->stdout_fd(), 6s, 4000), 4000);
    kill_stream_child(api.state().deck_sound->player);
}

INSTANTIATE_TEST_SUITE_P(Servers, DeckSoundPeers, testing::ValuesIn(test::k_sound_servers),
    [](const testing::TestParamInfo<test::SoundServerKind>& info) { return test::sound_server_name(info.param); });

}  // namespace
}  // namespace trv
