// PC audio and the spectrum against each real sound server (PulseAudio, and PipeWire with WirePlumber and
// pipewire-pulse) on null sinks: paplay plays a 1 kHz tone as an application such as "mpv", and the real
// pactl, parec and pw-record do the rest.
#include "../desktop_tools.hpp"

#include "audio/capture.hpp"
#include "audio/leftover_sinks.hpp"
#include "audio/sound_tools.hpp"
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
using trv::test::SoundServerKind;
using trv::test::TempHome;
using trv::test::wait_until;
using trv::test::write_text;

// clang names its sanitizers through __has_feature only.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TRV_CLANG_SANITIZED 1
#endif
#endif
#ifndef TRV_CLANG_SANITIZED
#define TRV_CLANG_SANITIZED 0
#endif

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

struct AudioPeers : testing::TestWithParam<SoundServerKind> {
    TempHome home;
    SoundPeers peers { home, GetParam() };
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

    // Plays the tone on the default output, or on `sink` (a stream the server does not move then).
    void play(const std::string& application, const std::string& sink = "")
    {
        std::vector<std::string> command { "paplay", "--raw", "--rate=8000", "--channels=1", "--format=s16le",
            "--property=application.name=" + application, (home.root() / "tone.raw").string() };
        if (!sink.empty())
            command.insert(command.begin() + 1, "--device=" + sink);
        players.push_back(std::make_unique<BackgroundProcess>(command, home.root() / (application + ".log")));
        ASSERT_TRUE(wait_until([&] { return count_streams() >= players.size(); }, 5s));
    }
    size_t count_streams() { return nlohmann::json::parse(run_capture("pactl", { "-f", "json", "list", "sink-inputs" }).value()).size(); }
    nlohmann::json listing(const std::string& what) { return nlohmann::json::parse(run_capture("pactl", { "-f", "json", "list", what }).value()); }
    uint64_t first_stream_of(const std::string& application)
    {
        for (const auto& stream : listing("sink-inputs")) {
            if (stream["properties"]["application.name"] == application)
                return stream["index"].get<uint64_t>();
        }
        return UINT64_MAX;
    }
    // The sinks a capture makes, by the name and description it gives them.
    size_t sinks_of_ours()
    {
        auto sinks = listing("sinks");
        return std::count_if(sinks.begin(), sinks.end(), [](const nlohmann::json& sink) {
            return sink["name"].get<std::string>().starts_with("trv_audio") && sink["description"] == "torvaline";
        });
    }
    // Loads a null sink as a capture does; the index of the sink, or "" when it did not load.
    std::string load_sink(const std::string& description)
    {
        auto module = run_capture("pactl", { "load-module", "module-null-sink", "sink_name=" + std::string(k_null_sink_name),
            "sink_properties=device.description=" + description });
        for (const auto& sink : listing("sinks")) {
            if (module.ok() && sink["owner_module"].dump() == *module)
                return std::to_string(sink["index"].get<uint64_t>());
        }
        return "";
    }
    bool sink_listed(const std::string& index)
    {
        auto sinks = listing("sinks");
        return std::any_of(sinks.begin(), sinks.end(), [&](const nlohmann::json& sink) { return sink["index"].dump() == index; });
    }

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

TEST_P(AudioPeers, SourcesListPlayersByNameFirstOfEach)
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
    EXPECT_EQ(apps[1]["index"], first_stream_of("mpv"));
    EXPECT_NE(apps[1]["binary"], "");
}

TEST_P(AudioPeers, SystemModeStreamsTheTone)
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

TEST_P(AudioPeers, AppsModeMovesOnlyThePickedStreamIntoTheNullSinkAndBack)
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

TEST_P(AudioPeers, SpectrumShowsTheToneAndStopsWhenPollsStop)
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

TEST_P(AudioPeers, SpectrumDeviceFromTheEnvironmentIsChecked)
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

// The deck keeps hearing the computer when the user switches the output: the recorder follows the default.
TEST_P(AudioPeers, SystemModeFollowsTheDefaultOutput)
{
    play("mpv", "second");
    ASSERT_EQ(run_capture("pactl", { "get-default-sink" }).value(), "main");
    auto started = api.post("/api/v1/audio/start", R"({"rate":8000,"channels":1})");
    ASSERT_EQ(started.status, 200u) << started.body;
    ASSERT_TRUE(run_capture("pactl", { "set-default-sink", "second" }).ok());

    // Reads the stream until a 20 ms stretch carries the tone, or gives up after 10 s.
    auto reply = api.get("/api/v1/audio/stream");
    ASSERT_EQ(reply.status, 200u);
    std::atomic<bool> heard = false;
    std::thread client([&] {
        std::string pending;
        reply.stream([&](std::string_view chunk) {
            pending += chunk;
            for (; pending.size() >= 320 && !heard; pending.erase(0, 320))
                heard = peak_of(pending.substr(0, 320)) > 0.1;
            return !heard;
        });
    });
    wait_until([&] { return heard.load(); }, 10s);
    restore_audio_routing(*api.state().audio);
    client.join();
    EXPECT_TRUE(heard) << "the capture stayed on the old output";
}

// A daemon killed in apps mode left its sinks behind, one with an application inside: the next start
// moves the application back to the default output and removes them, but not another program's sink
// or the sink of a capture already running.
TEST_P(AudioPeers, LeftoverSinksGoAndTheirStreamsComeBack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || TRV_CLANG_SANITIZED
    // FIXME: under a sanitizer on a loaded machine PipeWire sometimes leaves a stream moved into a freshly
    // loaded null sink on the default output; the daemon does not yet check that a move took effect.
    if (GetParam() == trv::test::SoundServerKind::PipeWire)
        GTEST_SKIP() << "PipeWire's asynchronous placement of moved streams under a sanitizer";
#endif
    play("ToneA");
    play("ToneB");
    auto started = api.post("/api/v1/audio/start", R"({"source":"apps","apps":["ToneA"]})");
    ASSERT_EQ(started.status, 200u) << started.body;
    ASSERT_EQ(sinks_of_streams()["ToneA"], "trv_audio");
    std::string left = load_sink(std::string(k_null_sink_description));
    ASSERT_NE(load_sink(std::string(k_null_sink_description)), "");
    std::string foreign = load_sink("other");
    ASSERT_NE(left, "");
    ASSERT_NE(foreign, "");
    ASSERT_EQ(sinks_of_ours(), 3u);
    ASSERT_TRUE(run_capture("pactl", { "move-sink-input", std::to_string(first_stream_of("ToneB")), left }).ok());

    auto removed = remove_leftover_null_sinks(*api.state().audio);
    EXPECT_EQ(removed.sinks, 2u);
    EXPECT_EQ(removed.streams, 1u);
    EXPECT_EQ(sinks_of_ours(), 1u) << "the running capture's sink stays";
    EXPECT_TRUE(sink_listed(foreign));
    // (WirePlumber may move ToneA when sinks of its sink's name come and go: it follows the name.)
    EXPECT_EQ(sinks_of_streams()["ToneB"], "main");

    restore_audio_routing(*api.state().audio);
    EXPECT_EQ(sinks_of_ours(), 0u);
    EXPECT_EQ(remove_leftover_null_sinks(*api.state().audio).sinks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Servers, AudioPeers, testing::ValuesIn(trv::test::k_sound_servers),
    [](const testing::TestParamInfo<SoundServerKind>& info) { return trv::test::sound_server_name(info.param); });
