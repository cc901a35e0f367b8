/*
 * Sends raw PCM chunks through the daemon's router to players faked as shell scripts, and checks
 * which player is started, when a new one replaces it and how its slot is emptied. The fixture
 * narrows PATH to the fakes before it builds the daemon state, and its players append their
 * process ids to one file, so a test can count the starts and ask /proc whether a player is gone.
 * A test that wants its chunks accepted first gets /api/v1/deck, since without a watcher the route
 * answers 409. The watchdog tests either call deck_sound_tick with made-up clock values or run
 * stream_watchdog on a thread that they stop and join themselves.
 */
#include "deck/sound.hpp"
#include "../desktop_tools.hpp"
#include "state.hpp"
#include "trv/paths.hpp"
#include "trv/wake.hpp"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace trv {
namespace {

using namespace std::chrono_literals;
using test::ApiState;
using test::FakeTools;
using test::TempHome;
using test::wait_until;

// A zombie keeps its /proc entry, so true means the process has been reaped, not merely that it
// has exited.
bool process_gone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

bool slot_empty(DeckSoundPlayer& sound)
{
    // The watchdog thread may empty the slot while a test polls it, so the slot is read under the
    // player's own mutex.
    std::lock_guard lock(sound.player.mutex);
    return !sound.player.child.has_value();
}

std::string error_of(const HttpReply& reply) { return nlohmann::json::parse(reply.body).value("error", ""); }

// The process ids the fake players wrote, one a line.
std::vector<pid_t> pids_in(const std::filesystem::path& file)
{
    std::vector<pid_t> pids;
    std::istringstream text(test::read_text(file));
    // Extraction stops at the end of the text, so an empty file gives an empty list and callers
    // can poll until a player has written its id.
    for (pid_t pid; text >> pid;)
        pids.push_back(pid);
    return pids;
}

// The daemon ignores SIGPIPE; a player that ends before reading must not end the test either.
class DeckSound : public testing::Test {
protected:
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

    // A player that notes its process id, then runs `then`.
    void add_player(const std::string& name, const std::string& then)
    {
        // $$ is the shell's own id. Scripts that go on with exec keep it, so the noted id is also
        // that of the cat or sleep that takes the shell's place.
        tools.add(name, "echo $$ >> '" + pids.string() + "'\n" + then);
    }
    HttpReply chunk(const std::string& query, const std::string& pcm)
    {
        return api.post("/api/v1/deck/audio" + query, pcm);
    }
    DeckSoundPlayer& sound() { return *api.state().deck_sound; }

    // The order matters: the tools need the home folder, and the state is built once PATH holds
    // only the fakes. Destruction runs backwards, so the state goes before the folder does.
    TempHome home;
    FakeTools tools { home };
    ApiState api;
    std::filesystem::path pids = home.root() / "pids";
};

TEST(DeckPcmFormat, ClampsRateAndChannels)
{
    struct Case {
        const char* query;
        uint32_t rate;
        uint8_t channels;
    };
    // Text that is no number gives the defaults, 48000 and 2. Numbers out of range move to the
    // nearest bound: 4000 becomes 8000, and 9 channels become 8. 258 does not fit the uint8_t
    // field and is expected as 2, not as the upper bound 8.
    const Case cases[] = {
        { "", 48000, 2 },
        { "rate=x&channels=", 48000, 2 },
        { "rate=4000&channels=0", 8000, 1 },
        { "rate=500000&channels=9", 192000, 8 },
        { "rate=44100&channels=258", 44100, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto format = deck_pcm_format(c.query);
        EXPECT_EQ(format.rate, c.rate);
        EXPECT_EQ(format.channels, c.channels);
    }
}

TEST_F(DeckSound, PlaysOnlyWhileSomebodyWatches)
{
    add_player("paplay", "exec /bin/cat > /dev/null");
    auto refused = chunk("", "pcm");
    EXPECT_EQ(refused.status, 409u);
    EXPECT_EQ(error_of(refused), "экран деки никто не смотрит");
    api.get("/api/v1/deck");
    EXPECT_EQ(error_of(chunk("", "")), "пустой кусок звука");
    // The count is a running total for the stream, not the size of one chunk: 3 bytes, then 3 + 4
    // = 7.
    EXPECT_EQ(chunk("", "pcm").body, R"({"bytes":3,"ok":true})");
    EXPECT_EQ(chunk("", "more").body, R"({"bytes":7,"ok":true})");
    EXPECT_TRUE(wait_until([&] { return pids_in(pids).size() == 1; }, 2s));
    // A player writes its id some time after it is spawned, so a wrongly started second one gets a
    // moment to show up before the count is checked again.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pids_in(pids).size(), 1u) << "one player for both chunks";
}

TEST(DeckSoundPlayers, ChoosesAPlayerThatTakesRawInput)
{
    std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* name;
        const char* pw_cat_help;  // nullptr: no pw-cat
        bool paplay;
        std::vector<std::string> calls;
        const char* error;
    };
    // Both tools are present in the first two cases, so they show that pw-cat is preferred and
    // that its help text decides. The sample format is spelled s16 for pw-cat but s16le for
    // paplay.
    const Case cases[] = {
        { "pw-cat with --raw", "  -a, --raw   RAW mode", true,
            { "pw-cat --help", "pw-cat --playback --raw --format=s16 --rate=44100 --channels=1 -" }, nullptr },
        { "pw-cat without --raw", "  -p, --playback   Playback mode", true,
            { "pw-cat --help", "paplay --raw --format=s16le --rate=44100 --channels=1 --" }, nullptr },
        { "neither", nullptr, false, {}, "нужен pw-cat или paplay (PipeWire или PulseAudio)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own per case: what a tool's --help says is remembered by its path.
        TempHome home;
        FakeTools tools { home };
        ApiState api;
        // pw-cat answers --help with the text, and plays otherwise.
        if (c.pw_cat_help)
            tools.add("pw-cat", std::string("[ \"$1\" = --help ] && { echo '") + c.pw_cat_help + "'; exit 0; }\nexec /bin/cat > /dev/null");
        if (c.paplay)
            tools.add("paplay", "exec /bin/cat > /dev/null");
        api.get("/api/v1/deck");
        auto reply = api.post("/api/v1/deck/audio?rate=44100&channels=1", "pcm");
        if (c.error) {
            EXPECT_EQ(reply.status, 503u);
            EXPECT_EQ(error_of(reply), c.error);
        } else {
            EXPECT_EQ(reply.status, 200u);
        }
        // The reply can arrive before the player's shell has logged its call, hence the polling.
        // Comparing the whole list also checks the order and rules out extra calls.
        EXPECT_TRUE(wait_until([&] { return tools.calls() == c.calls; }, 2s)) << testing::PrintToString(tools.calls());
        kill_stream_child(api.state().deck_sound->player);
    }
}

TEST_F(DeckSound, ANewFormatStartsANewPlayerAndReapsTheOldOne)
{
    add_player("paplay", "exec /bin/cat > /dev/null");
    api.get("/api/v1/deck");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(chunk("?rate=48000", "pcm").status, 200u);
    EXPECT_EQ(chunk("?rate=44100", "pcm").status, 200u);
    EXPECT_TRUE(wait_until([&] { return pids_in(pids).size() >= 2; }, 10s));
    auto started = pids_in(pids);
    // Four chunks but two players: the three at 48000 share one, and only the change to 44100
    // starts another.
    ASSERT_EQ(started.size(), 2u);
    // The old player ends at the end of its input and is reaped, not left a zombie; the new one plays on.
    // (The two write their pids in whichever order they start.)
    EXPECT_TRUE(wait_until([&] { return process_gone(started[0]) != process_gone(started[1]); }, 10s));
    pid_t current = process_gone(started[0]) ? started[1] : started[0];
    EXPECT_FALSE(process_gone(current));

    // The two checks after this do not wait, so the shutdown must have ended and reaped the player
    // by the time it returns.
    shutdown_services(api.state());
    EXPECT_TRUE(slot_empty(sound()));
    EXPECT_TRUE(process_gone(current));
}

TEST_F(DeckSound, APlayerThatStopsReadingIsKilledAfterTheDeadline)
{
    add_player("paplay", "exec /bin/sleep 30");
    api.get("/api/v1/deck");
    auto start = std::chrono::steady_clock::now();
    // Far more than a pipe holds, so the write has to wait for the player.
    auto reply = chunk("", std::string(512 * 1024, '\0'));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(error_of(reply), "звук не принят: плеер не читает вход 2 с");
    // The lower bound leaves 100 ms of slack under the 2 s deadline. The upper one lies far below
    // the player's 30 s sleep, so the player cannot have ended by itself.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(slot_empty(sound()));
    auto started = pids_in(pids);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(process_gone(started[0]));
}

TEST_F(DeckSound, APlayerThatExitsAtOnceEmptiesTheSlot)
{
    add_player("paplay", "exit 0");
    api.get("/api/v1/deck");
    // The first chunk may still fit into the pipe before the player is gone; a later one cannot.
    HttpReply reply;
    for (int i = 0; i < 50 && reply.status != 503; ++i) {
        // 3840 bytes are 20 ms in the default format: 48000 / 50 frames of 2 channels at 2 bytes
        // each.
        reply = chunk("", std::string(3840, '\0'));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(reply.status, 503u);
    // rfind from position 0 tests for a prefix. The reason that follows it is left open.
    EXPECT_EQ(error_of(reply).rfind("звук не принят: ", 0), 0u) << reply.body;
    EXPECT_TRUE(slot_empty(sound()));
}

TEST(DeckSoundWatchdog, EndsThePlayerAfterASilenceOfOneAndAHalfSeconds)
{
    struct Case {
        const char* name;
        uint64_t last_chunk_ms;
        uint64_t now;
        bool ended;
    };
    // A last chunk time of 0 means that none has come, although 100'000 - 0 is far over the limit.
    // In the last case an unsigned 90'000 - 100'000 would wrap to a huge silence, so it must not
    // end the player.
    const Case cases[] = {
        { "no chunk yet", 0, 100'000, false },
        { "1499 ms of silence", 100'000, 101'499, false },
        { "1500 ms of silence", 100'000, 101'500, true },
        { "clock behind the chunk", 100'000, 90'000, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckSoundPlayer sound;
        auto child = spawn({ .program = "sleep", .args = { "30" } });
        ASSERT_TRUE(child.ok()) << child.error();
        // The id is taken before the child is moved into the slot, which then owns it.
        pid_t pid = child->pid();
        sound.player.child.emplace(std::move(*child));
        sound.last_chunk_ms = c.last_chunk_ms;
        deck_sound_tick(sound, c.now);
        EXPECT_EQ(slot_empty(sound), c.ended);
        EXPECT_EQ(process_gone(pid), c.ended);
        EXPECT_EQ(sound.last_chunk_ms, c.last_chunk_ms);
    }
}

TEST(DeckSoundWatchdog, RunsUntilTheStopFlag)
{
    auto sound = std::make_shared<DeckSoundPlayer>();
    auto stop = std::make_shared<StopSignal>();
    auto child = spawn({ .program = "sleep", .args = { "30" } });
    ASSERT_TRUE(child.ok()) << child.error();
    sound->player.child.emplace(std::move(*child));
    // This is already past the 1500 ms limit, so the watchdog can end the player without the test
    // sitting through the silence.
    sound->last_chunk_ms = now_ms() - 1600;
    std::thread watchdog(stream_watchdog, sound, stop);
    EXPECT_TRUE(wait_until([&] { return slot_empty(*sound); }, 2s));
    stop->request();
    watchdog.join();
}

// The watchdog sleeps without a time limit while no player runs: a player that a chunk starts meanwhile
// must wake it, or it would play on after the deck went silent.
TEST_F(DeckSound, TheWatchdogEndsAPlayerStartedWhileItSlept)
{
    add_player("paplay", "exec /bin/cat > /dev/null");
    auto stop = std::make_shared<StopSignal>();
    // Started before the first chunk, while the slot is still empty, so that the watchdog can fall
    // asleep with nothing to watch.
    std::thread watchdog(stream_watchdog, api.state().deck_sound, stop);
    api.get("/api/v1/deck");
    ASSERT_EQ(chunk("", "pcm").status, 200u);
    EXPECT_TRUE(wait_until([&] { return pids_in(pids).size() == 1; }, 2s));
    EXPECT_TRUE(wait_until([&] { return slot_empty(sound()); }, 10s));
    EXPECT_TRUE(wait_until([&] { return process_gone(pids_in(pids).at(0)); }, 2s));
    stop->request();
    watchdog.join();
}

}  // namespace
}  // namespace trv
