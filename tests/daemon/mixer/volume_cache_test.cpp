// The kept reading of the output: fake tools on PATH (tests/daemon/desktop_tools.hpp) record every run,
// and a fake "pactl subscribe" prints the events the test appends to a file.
#include "../desktop_tools.hpp"

#include "media/media.hpp"
#include "mixer/mixer.hpp"
#include "mixer/volume_cache.hpp"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>

using namespace trv;
using namespace std::chrono_literals;
using trv::test::FakeTools;
using trv::test::TempHome;
using trv::test::wait_until;
using trv::test::write_text;

namespace {

struct WatchedOutput : testing::Test {
    TempHome home;
    FakeTools tools { home };
    VolumeCache cache;  // after the tools: it ends before them

    void SetUp() override
    {
        set_level("40");
        write_text(home.root() / "events", "");
        tools.add("pactl", trv::test::watched_pactl(home.root()));
    }

    void set_level(const std::string& percent) { write_text(home.root() / "level", percent + "\n"); }
    // Appended, as a rewritten file would be printed again from its start.
    void event(const std::string& line) { std::ofstream(home.root() / "events", std::ios::app) << line << "\n"; }
    MediaStatus read()
    {
        MediaStatus status;
        cache.fill(status);
        return status;
    }
    size_t runs(const std::string& call)
    {
        auto calls = tools.calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

}  // namespace

TEST_F(WatchedOutput, EventsAboutTheOutputsKeepTheReadingCurrent)
{
    auto first = read();
    EXPECT_EQ(first.volume, 40);
    EXPECT_EQ(first.sink, "main");
    EXPECT_EQ(first.sinks, std::vector<std::string> { "main" });
    ASSERT_TRUE(wait_until([&] { return runs("pactl subscribe") == 1; }, 10s));
    tools.clear_calls();
    EXPECT_EQ(read().volume, 40);
    EXPECT_EQ(tools.calls(), std::vector<std::string> {});

    set_level("70");
    event("Event 'change' on sink #0");
    EXPECT_TRUE(wait_until([&] { return read().volume == 70; }, 10s));
    set_level("65");
    event("Event 'change' on server #4294967295");
    EXPECT_TRUE(wait_until([&] { return read().volume == 65; }, 10s));
}

// A watcher that ends is started again, and what changed while none ran is read.
TEST_F(WatchedOutput, AWatcherThatEndsIsStartedAgain)
{
    EXPECT_EQ(read().volume, 40);
    ASSERT_TRUE(wait_until([&] { return runs("pactl subscribe") == 1 && !trv::test::read_text(home.root() / "subscriber").empty(); }, 10s));
    set_level("55");
    pid_t watcher = std::stoi(trv::test::read_text(home.root() / "subscriber"));
    ASSERT_EQ(::kill(watcher, SIGKILL), 0);
    EXPECT_TRUE(wait_until([&] { return read().volume == 55; }, 10s));
    EXPECT_TRUE(wait_until([&] { return runs("pactl subscribe") == 2; }, 20s)) << testing::PrintToString(tools.calls());
}

// The daemon's own change is read before the action answers: no event needs to come first.
TEST_F(WatchedOutput, AChangeByTheDaemonIsReadAtOnce)
{
    EXPECT_EQ(read().volume, 40);
    EXPECT_EQ(*set_volume_percent(34), "34%");
    cache.refresh_after_change();
    EXPECT_EQ(read().volume, 34);
}

// wpctl cannot be watched: a reading over a second old is read again, in the background.
TEST(VolumeCache, WithoutAWatcherAnOldReadingIsReadAgain)
{
    TempHome home;
    trv::test::PipeWireSocket pipewire(home);  // wpctl is the tool only while PipeWire answers
    FakeTools tools(home);
    write_text(home.root() / "level", "0.45\n");
    tools.add("wpctl", "case \"$1\" in get-volume) read level < '" + (home.root() / "level").string() + "'; echo \"Volume: $level\";; esac");
    VolumeCache cache;
    MediaStatus status;
    cache.fill(status);
    EXPECT_EQ(status.volume, 45);
    write_text(home.root() / "level", "0.30\n");
    EXPECT_TRUE(wait_until([&] {
        cache.fill(status);
        return status.volume == 30;
    }, 10s));
}
