/*
 * Covers the logic behind the audio page without drawing anything: the status line, the moment the
 * application list is due for renewal, the picking of applications and the start request built
 * from the picks. Time is passed in as two points, so the renewal limit is tested without waiting.
 */
#include "audio/page/audio_model.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

using Clock = std::chrono::steady_clock;

TEST(AudioPage, StreamLine)
{
    // Megabytes are counted in units of 1048576 bytes, so 1572864 bytes show as 1.5 MB. The source
    // is translated, while the backend name is printed as it is.
    AudioStatus status { .backend = "pulseaudio", .running = true, .source = "apps", .rate = 48000, .channels = 2,
        .bytes = 1572864, .seconds = 12 };
    EXPECT_EQ(audio_stream_line(Language::Russian, status), "pulseaudio · приложения · 48000 гц · 2 кан · 1.5 MB · 12 s");
    status.source = "system";
    status.bytes = 0;
    EXPECT_EQ(audio_stream_line(Language::English, status), "pulseaudio · whole pc · 48000 hz · 2 ch · 0.0 MB · 12 s");
}

TEST(AudioPage, ListRenewsEveryTenSecondsOnlyForApplications)
{
    Clock::time_point t0 {};
    t0 += std::chrono::hours(1);
    struct Case {
        const char* name;
        const char* source;
        std::chrono::milliseconds age;
        bool due;
    };
    const Case cases[] = {
        { "first showing (60 s old)", "apps", std::chrono::seconds(60), true },
        { "fresh", "apps", std::chrono::seconds(9), false },
        { "exactly ten seconds", "apps", std::chrono::seconds(10), false },
        { "just past ten seconds", "apps", std::chrono::milliseconds(10001), true },
        { "whole computer never", "system", std::chrono::seconds(60), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is strict: 10000 ms is still fresh, 10001 ms is due.
        EXPECT_EQ(audio_apps_due(c.source, t0, t0 + c.age), c.due);
    }
}

TEST(AudioPage, ChipsPicksAndTheStartRequest)
{
    // Eighty identical entries exceed the cap, and the cap counts entries without merging equal
    // names.
    std::vector<SinkInput> many(80, SinkInput { .name = "app", .binary = "bin" });
    EXPECT_EQ(capped_audio_apps(many).size(), k_audio_app_chips);
    EXPECT_EQ(audio_app_label(SinkInput { .name = "Firefox", .binary = "firefox-esr" }), "Firefox  firefox-esr");

    std::set<std::string> picked;
    toggle_audio_pick(picked, "mpv");
    toggle_audio_pick(picked, "Firefox");
    // Picking the same name a second time removes it, which leaves just "Firefox".
    toggle_audio_pick(picked, "mpv");
    EXPECT_EQ(picked, (std::set<std::string> { "Firefox" }));

    // A picked name that no longer plays is still sent.
    AudioStart start = window_audio_start("apps", { "Firefox", "gone" }, AudioCfg { .rate = 44100, .channels = 1 });
    EXPECT_EQ(start.source, "apps");
    EXPECT_EQ(start.apps, (std::vector<std::string> { "Firefox", "gone" }));
    EXPECT_EQ(std::make_pair(start.rate, start.channels), std::make_pair(44100u, uint8_t(1)));
}

}  // namespace
}  // namespace trv
