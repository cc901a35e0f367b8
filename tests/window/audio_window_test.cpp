// The audio page with a real sound server: the switches write the configuration, the window starts the
// stream to the deck, picks a playing application, and turning sound off gives the application back.
#include "window_fixture.hpp"

#include "pairing/lib/auth.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <signal.h>

namespace trv::test {
namespace {

// PulseAudio on one null sink "main", under the test's private runtime folder; stopped by its pid.
class PrivatePulse {
public:
    explicit PrivatePulse(TempHome& home) : m_home(home)
    {
        auto started = run_capture("pulseaudio", { "-n", "--daemonize=yes", "--exit-idle-time=-1", "-L", "module-native-protocol-unix",
                                                     "-L", "module-null-sink sink_name=main", "-L", "module-always-sink" });
        if (!started.ok())
            failure = started.error();
    }
    ~PrivatePulse()
    {
        std::ifstream pid_file(m_home.runtime() / "pulse" / "pid");
        pid_t pid = -1;
        if (pid_file >> pid && pid > 0)
            ::kill(pid, SIGTERM);
    }
    std::string failure;

private:
    TempHome& m_home;
};

// The sink each playback stream plays on, by the stream's application name.
std::map<std::string, uint64_t> stream_sinks()
{
    std::map<std::string, uint64_t> sinks;
    auto listing = run_capture("pactl", { "-f", "json", "list", "sink-inputs" });
    auto json = nlohmann::json::parse(listing.ok() ? *listing : "[]", nullptr, false);
    for (const auto& input : json.is_array() ? json : nlohmann::json::array())
        sinks[input["properties"].value("application.name", "")] = input.value("sink", uint64_t(0));
    return sinks;
}

uint64_t sink_index(const std::string& name)
{
    auto listing = run_capture("pactl", { "-f", "json", "list", "sinks" });
    auto json = nlohmann::json::parse(listing.ok() ? *listing : "[]", nullptr, false);
    for (const auto& sink : json.is_array() ? json : nlohmann::json::array())
        if (sink.value("name", "") == name)
            return sink.value("index", uint64_t(0));
    return UINT64_MAX;
}

TEST_F(WindowTest, AudioPageStreamsToTheDeckPicksAnAppAndGivesItBack)
{
    PrivatePulse pulse(home);
    if (!pulse.failure.empty())
        GTEST_SKIP() << "pulseaudio: " << pulse.failure;
    // The [audio] table once it holds `needle` (the window saves in the frame of the click), up to 10 s.
    auto audio_section = [this](const std::string& needle) {
        std::string text;
        eventually([&] { return (text = toml_table(config_text(), "audio")).find(needle) != std::string::npos; }, 10s);
        return text;
    };
    const std::string token(48, 'a');
    write_config("api_token = \"" + token + "\"\napi_password_hash = \"" + hash_password("pass") + "\"\n");
    auto daemon = start({}, { { "TRV_PAGE", "audio" } });
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    std::string rows = wait_for_text(*window, 236, 138, 500, 64, "деки");
    ASSERT_NE(rows.find("разрешить"), std::string::npos) << rows;
    ASSERT_NE(rows.find("деки"), std::string::npos) << rows;
    // Each switch sits at the right end of its row, on the title's line (fixed layout of the 1180 × 790 window).
    const int switch_x = 1010;
    const int allow_y = 157;
    const int remote_y = 194;
    display.click(switch_x, allow_y);
    EXPECT_NE(audio_section("enabled = true").find("enabled = true"), std::string::npos);
    display.click(switch_x, remote_y);
    EXPECT_NE(audio_section("allow_remote = false").find("allow_remote = false"), std::string::npos);
    display.click(switch_x, remote_y);
    EXPECT_NE(audio_section("allow_remote = true").find("allow_remote = true"), std::string::npos);

    // The stream card's button sits at the right end of its row: clicked where it is drawn.
    display.click(1100, 284);  // "start"
    std::string toast = wait_for_text(*window, 290, 700, 600, 50, "звук идёт");
    EXPECT_NE(toast.find("звук идёт на деку"), std::string::npos) << toast;
    EXPECT_TRUE(wait_for_word(*window, "идёт")) << "the stream card";
    auto stream = run_process({ .program = "curl", .args = { "-s", "--max-time", "3", "-H", "Authorization: Bearer " + token,
                                                        "http://127.0.0.1:" + std::to_string(port) + "/api/v1/audio/stream" },
        .deadline = 10s });
    ASSERT_TRUE(stream.ok());
    EXPECT_GT(stream->out.size(), 1000u) << "the stream delivers sound: " << stream->out.substr(0, 200);

    auto player = spawn({ .program = "paplay", .args = { "--raw", "--rate=48000", "--channels=2", "--format=s16le", "/dev/zero" } });
    ASSERT_TRUE(player.ok()) << player.error();
    auto audio_status = [&] { return nlohmann::json::parse(api("GET", "/api/v1/audio", "", token).second, nullptr, false); };
    display.click(1100, 284);  // "stop"
    EXPECT_TRUE(eventually([&] { return !audio_status().value("running", true); }, 10s)) << audio_status().dump();
    display.click(400, 366);   // the chip "applications"
    ASSERT_TRUE(click_word(*window, "paplay")) << "the playing application's chip";
    display.click(1100, 284);  // "start"
    nlohmann::json status;
    eventually([&] { return (status = audio_status()).value("running", false); }, 10s);
    EXPECT_EQ(status.value("source", ""), "apps") << status.dump();
    EXPECT_EQ(status.value("running", false), true) << status.dump();

    display.click(switch_x, allow_y);
    EXPECT_NE(audio_section("enabled = false").find("enabled = false"), std::string::npos);
    std::string card = wait_for_text(*window, 236, 192, 500, 28, "выключено");
    EXPECT_NE(card.find("выключено"), std::string::npos) << "the card follows at once: " << card;
    EXPECT_EQ(stream_sinks()["paplay"], sink_index("main")) << "the application plays on the default sink again";
    status = audio_status();
    EXPECT_EQ(status.value("running", true), false) << status.dump();
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
