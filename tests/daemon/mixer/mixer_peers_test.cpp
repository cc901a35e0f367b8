// The mixer and the sound status against each real sound server, with PipeWire's tools (wpctl, pw-cli,
// pw-play) installed in both cases, as on a desktop that has both packages and runs one server.
#include "../desktop_tools.hpp"

#include "audio/audio.hpp"
#include "mixer/lib/mixer_parse.hpp"
#include "mixer/mixer.hpp"
#include "trv/process.hpp"

#include <gtest/gtest.h>

using namespace trv;
using trv::test::FakeTools;
using trv::test::SoundPeers;
using trv::test::SoundServerKind;
using trv::test::TempHome;

namespace {

struct MixerPeers : testing::TestWithParam<SoundServerKind> {
    TempHome home;
    SoundPeers peers { home, GetParam() };
    FakeTools tools { home };

    void SetUp() override
    {
        ASSERT_EQ(peers.failure(), "");
        for (const char* tool : { "wpctl", "pactl", "parec", "pw-cli", "pw-play", "pw-record" })
            tools.add_real(tool);
    }
    bool pipewire() const { return GetParam() == SoundServerKind::PipeWire; }
    // The default output's level in percent, as its server reports it.
    int level() { return parse_pactl_volume(run_capture("pactl", { "get-sink-volume", "@DEFAULT_SINK@" }).value()); }
};

}  // namespace

// The tool and the backend follow the server that runs, not the tools that are installed; with PulseAudio
// serving, every volume operation goes through pactl and works.
TEST_P(MixerPeers, ToolAndBackendFollowTheRunningServer)
{
    EXPECT_EQ(available_mixer(), pipewire() ? MixerTool::Wpctl : MixerTool::Pactl);
    AudioPart audio;
    EXPECT_EQ(audio_tools(audio).backend, pipewire() ? "pipewire" : "pulseaudio");

    EXPECT_EQ(set_volume_percent(40).value(), "40%");
    EXPECT_EQ(level(), 40);
    EXPECT_EQ(change_volume_by(-5).value(), pipewire() ? "звук 5%-" : "35%");
    EXPECT_EQ(level(), 35);
    EXPECT_EQ(step_volume("5%+").value(), "volume");
    EXPECT_EQ(level(), 40);
    EXPECT_EQ(toggle_mute().value(), "mute");
    auto state = run_volume_command();
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state->volume, 40);
    EXPECT_TRUE(state->muted);
    EXPECT_EQ(default_sink_name(), "main");
}

// From full scale, steps up stay at 100 %, the top of the status's range, as pactl's path does.
TEST_P(MixerPeers, VolumeUpStopsAtFullScale)
{
    ASSERT_EQ(set_volume_percent(100).value(), "100%");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(change_volume_by(5).ok());
        // pactl's relative step has no ceiling of its own.
        if (pipewire()) {
            ASSERT_TRUE(step_volume("5%+").ok());
        }
    }
    EXPECT_EQ(level(), 100);
    EXPECT_EQ(run_volume_command().value().volume, 100);
}

INSTANTIATE_TEST_SUITE_P(Servers, MixerPeers, testing::ValuesIn(trv::test::k_sound_servers),
    [](const testing::TestParamInfo<SoundServerKind>& info) { return trv::test::sound_server_name(info.param); });
