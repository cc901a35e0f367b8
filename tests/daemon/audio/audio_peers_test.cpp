// PC audio and the spectrum against a real PulseAudio on null sinks: paplay plays a 1 kHz tone as the
// application "mpv", and the real pactl and parec do the rest.
#include "../desktop_tools.hpp"

#include "audio/capture.hpp"
#include "audio/lib/pcm.hpp"
#include "spectrum/spectrum.hpp"
#include "state.hpp"
#include "trv/process.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <numbers>
#include <thread>

using namespace trv;
using namespace std::chrono_literals;
using trv::test::ApiState;
using trv::test::BackgroundProcess;
using trv::test::SoundPeers;
using trv::test::TempHome;
using trv::test::wait_until;
using trv::test::write_text;

namespace {

// Mono 8000 Hz s16le: a 1 kHz sine at 1/8 of full scale.
std::string tone(unsigned seconds)
{
    std::string pcm;
    for (unsigned i = 0; i < 8000 * seconds; ++i) {
        auto bits = static_cast<uint16_t>(static_cast<int16_t>(std::lround(32767.0 / 8 * std::sin(2 * std::numbers::pi * 1000 * i / 8000.0))));
        pcm.push_back(static_cast<char>(bits & 0xff));
        pcm.push_back(static_cast<char>(bits >> 8));
    }
    return pcm;
}

struct AudioPeers : testing::Test {
    TempHome home;
    SoundPeers peers { home };
    ApiState api;
    std::vector<std::unique_ptr<BackgroundProcess>> players;

    void SetUp() override
    {
        ASSERT_EQ(peers.failure(), "");
        api.state().config->value.audio.enabled = true;
        // A fresh server numbers its first stream 0, an index the listing leaves out: use it up.
        write_text(home.root() / "click.raw", std::string(160, '\0'));
        ASSERT_TRUE(run_capture("paplay", { "--raw", "--rate=8000", "--channels=1", "--format=s16le", (home.root() / "click.raw").string() }).ok());
        write_text(home.root() / "tone.raw", tone(30));
    }
    void TearDown() override { restore_audio_routing(*api.state().audio); }

    void play(const std::string& application)
    {
        players.push_back(std::make_unique<BackgroundProcess>(std::vector<std::string> { "paplay", "--raw", "--rate=8000",
            "--channels=1", "--format=s16le", "--property=application.name=" + application, (home.root() / "tone.raw").string() },
            home.root() / (application + ".log")));
        ASSERT_TRUE(wait_until([&] { return count_streams() >= players.size(); }, 5s));
    }
    size_t count_streams() { return nlohmann::json::parse(run_capture("pactl", { "-f", "json", "list", "sink-inputs" }).value()).size(); }

    // The sink each application's stream plays on, by name.
    std::map<std::string, std::string> sinks_of_streams()
    {
        auto sinks = nlohmann::json::parse(run_capture("pactl", { "-f", "json", "list", "sinks" }).value());
        std::map<uint64_t, std::string> sink_names;
        for (const auto& sink : sinks)
            sink_names[sink["index"].get<uint64_t>()] = sink["name"].get<std::string>();
        std::map<std::string, std::string> placed;
        for (const auto& stream : nlohmann::json::parse(run_capture("pactl", { "-f", "json", "list", "sink-inputs" }).value()))
            placed[stream["properties"]["application.name"].get<std::string>()] = sink_names[stream["sink"].get<uint64_t>()];
        return placed;
    }

    // Bytes of the stream route until `enough` of them arrived (or 5 s passed), then a stop.
    std::string listen(size_t enough)
    {
        auto reply = api.get("/api/v1/audio/stream");
        EXPECT_EQ(reply.status, 200u);
        std::string body;
        std::thread client([&] { reply.stream([&](std::string_view chunk) { body += chunk; return body.size() < enough; }); });
        wait_until([&] { return api.state().audio->queue->total() >= enough + 8192; }, 5s);
        restore_audio_routing(*api.state().audio);
        client.join();
        return body;
    }
};

double peak_of(const std::string& pcm)
{
    int peak = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
        peak = std::max(peak, std::abs(int(s16le_at(reinterpret_cast<const uint8_t*>(&pcm[i])))));
    return peak / 32768.0;
}

}  // namespace

TEST_F(AudioPeers, SourcesListPlayersByNameFirstOfEach)
{
    play("mpv");
    play("mpv");
    play("Zoom");
    auto reply = api.get("/api/v1/audio/sources");
    ASSERT_EQ(reply.status, 200u);
    auto apps = nlohmann::json::parse(reply.body);
    ASSERT_EQ(apps.size(), 2u) << reply.body;
    EXPECT_EQ(apps[0]["name"], "Zoom");
    EXPECT_EQ(apps[1]["name"], "mpv");
    EXPECT_EQ(apps[1]["index"], 1);  // the first mpv stream
    EXPECT_NE(apps[1]["binary"], "");
}

TEST_F(AudioPeers, SystemModeStreamsTheTone)
{
    play("mpv");
    auto started = api.post("/api/v1/audio/start", "{}");
    ASSERT_EQ(started.status, 200u) << started.body;
    auto status = nlohmann::json::parse(started.body);
    EXPECT_EQ(status["source"], "system");
    EXPECT_EQ(status["rate"], 48000);
    EXPECT_EQ(status["channels"], 2);
    auto pcm = listen(96000);
    ASSERT_GE(pcm.size(), 96000u);
    EXPECT_EQ(pcm.size() % 4, 0u);
    EXPECT_NEAR(peak_of(pcm), 0.125, 0.02);
}

TEST_F(AudioPeers, AppsModeMovesOnlyThePickedStreamIntoTheNullSinkAndBack)
{
    play("mpv");
    play("other");
    auto before = sinks_of_streams();
    auto started = api.post("/api/v1/audio/start", R"({"source":"apps","apps":["mpv"]})");
    ASSERT_EQ(started.status, 200u) << started.body;
    EXPECT_NE(run_capture("pactl", { "list", "short", "sinks" })->find("trv_audio"), std::string::npos);
    auto during = sinks_of_streams();
    EXPECT_EQ(during["mpv"], "trv_audio");
    EXPECT_EQ(during["other"], before["other"]);

    auto pcm = listen(48000);
    EXPECT_NEAR(peak_of(pcm), 0.125, 0.02);  // listen() stopped the capture
    EXPECT_EQ(run_capture("pactl", { "list", "short", "sinks" })->find("trv_audio"), std::string::npos);
    EXPECT_EQ(sinks_of_streams(), before);
}

TEST_F(AudioPeers, SpectrumShowsTheToneAndStopsWhenPollsStop)
{
    play("mpv");
    auto spectrum = [&] { return nlohmann::json::parse(api.get("/api/v1/spectrum").body); };
    auto first = spectrum();
    EXPECT_EQ(first["active"], true);
    EXPECT_EQ(first["source"], run_capture("pactl", { "get-default-sink" }).value() + ".monitor");
    EXPECT_EQ(first["bands"], nlohmann::json::array());

    nlohmann::json bands;
    ASSERT_TRUE(wait_until([&] { bands = spectrum()["bands"]; return bands.size() == 24; }, 5s));
    auto loudest = std::max_element(bands.begin(), bands.end()) - bands.begin();
    EXPECT_EQ(loudest, 12);
    EXPECT_NEAR(bands[12].get<double>(), 0.73, 0.05);

    // Polls stop: the idle rule ends parec within a read wait, and the next poll starts afresh.
    {
        std::lock_guard lock(api.state().spectrum->mutex);
        api.state().spectrum->last_request -= 7s;
    }
    EXPECT_TRUE(wait_until([&] { std::lock_guard lock(api.state().spectrum->mutex); return !api.state().spectrum->active; }, 3s));
    EXPECT_EQ(spectrum()["active"], true);
}

TEST_F(AudioPeers, SpectrumDeviceFromTheEnvironmentIsChecked)
{
    ::setenv("TRV_SPECTRUM_DEVICE", "  second.monitor ", 1);
    EXPECT_EQ(nlohmann::json::parse(api.get("/api/v1/spectrum").body)["source"], "second.monitor");
    ::setenv("TRV_SPECTRUM_DEVICE", "nowhere.monitor", 1);
    ApiState other;
    other.state().config->value.audio.enabled = true;
    auto reply = nlohmann::json::parse(other.get("/api/v1/spectrum").body);
    ::unsetenv("TRV_SPECTRUM_DEVICE");
    EXPECT_EQ(reply["active"], false);
    EXPECT_EQ(reply["source"], "");
}
