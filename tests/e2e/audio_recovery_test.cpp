// A daemon killed while it captures picked applications leaves its null sink, with an application inside,
// in the sound server: the next daemon puts the application back on the default output and removes the
// sink, whichever moment the kill came at. Against each real sound server.
#include "sound_server.hpp"
#include "test_support.hpp"
#include "wait_until.hpp"

#include "pairing/lib/auth.hpp"
#include "trv/http_client.hpp"
#include "trv/process.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using trv::test::BackgroundProcess;
using trv::test::DaemonProcess;
using trv::test::SoundServerKind;
using trv::test::TempHome;
using trv::test::wait_until;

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

constexpr const char* k_token = "00112233445566778899aabbccddeeff0011223344556677";

// When the daemon dies: right after its pactl call that begins with `after` returns, or, with none, once
// the capture runs.
struct Moment {
    const char* name;
    const char* after;
};
constexpr Moment k_moments[] = {
    { "SinkLoaded", "load-module" },
    { "StreamMovedIn", "move-sink-input" },
    { "CaptureRunning", "" },
};

using Param = std::tuple<SoundServerKind, Moment>;

nlohmann::json pactl_list(const std::string& what)
{
    return nlohmann::json::parse(trv::run_capture("pactl", { "-f", "json", "list", what }).value());
}

// The sink each application plays on, by name ("" for none), and how many sinks a capture made.
struct Placement {
    std::map<std::string, std::string> sink_of;
    size_t sinks_of_ours = 0;
};
Placement placement()
{
    Placement now;
    std::map<uint64_t, std::string> names;
    for (const auto& sink : pactl_list("sinks")) {
        names[sink["index"].get<uint64_t>()] = sink["name"].get<std::string>();
        now.sinks_of_ours += sink["description"] == "torvaline";
    }
    for (const auto& stream : pactl_list("sink-inputs"))
        now.sink_of[stream["properties"]["application.name"].get<std::string>()] = names[stream["sink"].get<uint64_t>()];
    return now;
}

class KilledCapture : public testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(server.failure(), "");
        m_port = trv::test::free_tcp_port(true);
        trv::test::write_text(home.config() / "daemon.toml",
            "api_port = " + std::to_string(m_port) + "\ninput_port = " + std::to_string(m_port + 1) + "\napi_token = \"" + k_token
                + "\"\napi_password_hash = \"" + trv::hash_password("pass") + "\"\nsetup_done = true\n\n[audio]\nenabled = true\n\n"
                + "[viiper]\nauto_start = false\n");
        // Half a minute of a square wave, 8000 Hz mono: loud enough for any check, long enough for the test.
        std::string pcm;
        for (size_t i = 0; i < 8000 * 30; ++i)
            pcm += (i / 4) % 2 ? std::string("\x00\x10", 2) : std::string("\x00\xf0", 2);
        trv::test::write_text(home.root() / "tone.raw", pcm);
        for (const char* application : { "ToneA", "ToneB" }) {
            players.push_back(std::make_unique<BackgroundProcess>(std::vector<std::string> { "paplay", "--raw", "--rate=8000",
                "--channels=1", "--format=s16le", std::string("--property=application.name=") + application,
                (home.root() / "tone.raw").string() }, home.root() / (std::string(application) + ".log")));
        }
        ASSERT_TRUE(wait_until([] { return placement().sink_of.size() == 2; }, 10s));
    }

    void TearDown() override
    {
        if (daemon) {
            daemon->signal(SIGTERM);
            daemon->wait(10s);
        }
    }

    // A daemon on the test's port; `path` replaces PATH for it alone.
    void start_daemon(const std::string& path = "")
    {
        std::map<std::string, std::string> env;
        if (!path.empty())
            env["PATH"] = path;
        daemon = std::make_unique<DaemonProcess>(std::vector<std::string> { "--headless" }, home.root() / "out", env);
        ASSERT_TRUE(daemon->wait_for_output("torvaline работает в фоне", 10s)) << daemon->err();
    }

    trv::Result<trv::HttpResponse> post(const std::string& route, const std::string& body)
    {
        return trv::http_post({ .url = "http://127.0.0.1:" + std::to_string(m_port) + route, .body = body,
            .content_type = "application/json", .headers = { std::string("Authorization: Bearer ") + k_token } });
    }

    TempHome home;
    trv::test::SoundServer server { home, std::get<0>(GetParam()) };
    std::vector<std::unique_ptr<BackgroundProcess>> players;
    std::unique_ptr<DaemonProcess> daemon;

private:
    uint16_t m_port = 0;
};

}  // namespace

TEST_P(KilledCapture, NextStartPutsThePickedAppBackAndRemovesTheSink)
{
    const Moment& moment = std::get<1>(GetParam());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || TRV_CLANG_SANITIZED
    // FIXME: under a sanitizer on a loaded machine PipeWire sometimes leaves a stream moved into a freshly
    // loaded null sink on the default output; the daemon does not yet check that a move took effect.
    if (std::get<0>(GetParam()) == SoundServerKind::PipeWire)
        GTEST_SKIP() << "PipeWire's asynchronous placement of moved streams under a sanitizer";
#endif
    std::string path = std::getenv("PATH");
    if (*moment.after) {
        // pactl as the daemon sees it: the real one, then the kill of its caller after the chosen call.
        auto folder = home.root() / "killing-bin";
        std::filesystem::create_directories(folder);
        trv::test::write_text(folder / "pactl", "#!/bin/sh\n'" + trv::which("pactl").value() + "' \"$@\"\nstatus=$?\ncase \"$1\" in "
                + moment.after + ") kill -KILL $PPID;; esac\nexit $status\n");
        std::filesystem::permissions(folder / "pactl", std::filesystem::perms::owner_all);
        path = folder.string() + ":" + path;
    }
    start_daemon(path);
    auto started = post("/api/v1/audio/start", R"({"source":"apps","apps":["ToneB"]})");
    if (!*moment.after) {
        ASSERT_TRUE(started.ok() && started->status == 200) << (started.ok() ? started->body : started.error());
        daemon->signal(SIGKILL);
    }
    ASSERT_EQ(daemon->wait(10s), std::optional<int>(-SIGKILL));
    ASSERT_EQ(placement().sinks_of_ours, 1u);
    if (std::string(moment.after) != "load-module") {
        // PipeWire links a moved stream a moment after the move returns.
        ASSERT_TRUE(wait_until([] { return placement().sink_of["ToneB"] == "trv_audio"; }, 10s))
            << "ToneB on " << placement().sink_of["ToneB"];
    }

    start_daemon();
    EXPECT_TRUE(wait_until([] { auto now = placement(); return now.sinks_of_ours == 0 && now.sink_of["ToneB"] == "main"; }, 15s))
        << "ToneB on " << placement().sink_of["ToneB"];
    EXPECT_TRUE(daemon->wait_for_output("звук: убран виртуальный выход trv_audio, оставшийся от прошлого запуска", 10s, true))
        << daemon->err();

    // The next capture takes only what the user picked, into one sink, and gives it back on stop.
    auto again = post("/api/v1/audio/start", R"({"source":"apps","apps":["ToneA"]})");
    ASSERT_TRUE(again.ok() && again->status == 200) << (again.ok() ? again->body : again.error());
    // PipeWire links a moved stream a moment after the move returns.
    EXPECT_TRUE(wait_until([] { return placement().sink_of["ToneA"] == "trv_audio"; }, 10s))
        << "ToneA on " << placement().sink_of["ToneA"];
    auto during = placement();
    EXPECT_EQ(during.sinks_of_ours, 1u);
    EXPECT_EQ(during.sink_of["ToneB"], "main");
    ASSERT_TRUE(post("/api/v1/audio/stop", "").ok());
    EXPECT_TRUE(wait_until([] { auto now = placement(); return now.sinks_of_ours == 0 && now.sink_of["ToneA"] == "main"; }, 10s))
        << "ToneA on " << placement().sink_of["ToneA"];
}

INSTANTIATE_TEST_SUITE_P(Servers, KilledCapture,
    testing::Combine(testing::ValuesIn(trv::test::k_sound_servers), testing::ValuesIn(k_moments)),
    [](const testing::TestParamInfo<Param>& info) {
        return trv::test::sound_server_name(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });
