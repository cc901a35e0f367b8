// Starting, stopping and streaming the PC-audio capture with fake sound tools on PATH: the request
// record, the error table, system mode through a fake parec and apps mode through fake pw-record.
#include "../desktop_tools.hpp"

#include "audio/audio.hpp"
#include "audio/capture.hpp"
#include "audio/lib/pcm.hpp"
#include "audio/mixer.hpp"
#include "state.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <mutex>
#include <thread>

using namespace trv;
using namespace std::chrono_literals;
using trv::test::ApiState;
using trv::test::FakeTools;
using trv::test::TempHome;

namespace {

// printf arguments (octal escapes) for PCM samples, little-endian.
std::string pcm_escapes(const std::vector<int16_t>& samples)
{
    std::string text;
    // Room for a backslash, three octal digits and the terminating zero.
    char escape[5];
    for (int16_t sample : samples) {
        // Working on the unsigned bits keeps the shift free of sign extension: -50 is 0xFFCE,
        // which gives \316\377, low byte first.
        auto bits = static_cast<uint16_t>(sample);
        for (unsigned byte : { unsigned(bits & 0xffu), unsigned(bits >> 8u) }) {
            // Padding to three digits keeps printf in the shell from taking a following digit as
            // part of the same escape.
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            text += escape;
        }
    }
    return text;
}

// Drains a stream reply on its own thread, as a request thread would, noting each chunk's size.
struct StreamClient {
    // The thread starts inside the initializer list, so everything it uses must already be
    // constructed; that is why it is the last member declared.
    explicit StreamClient(HttpReply reply)
        : reply(std::move(reply))
        , thread([this] {
            // The explicit this-> picks the member, because the constructor parameter of the same
            // name has already been moved from.
            this->reply.stream([this](std::string_view chunk) {
                std::lock_guard lock(mutex);
                body += chunk;
                chunk_sizes.push_back(chunk.size());
                // The client never ends the stream itself. It finishes only when the reply has no
                // more to send, for example after a stop closes the queue.
                return true;
            });
        })
    {
    }
    // Waits for the stream to end, so a test has to stop or replace the capture before the client
    // goes out of scope, or this join blocks.
    ~StreamClient()
    {
        if (thread.joinable())
            thread.join();
    }
    size_t received()
    {
        std::lock_guard lock(mutex);
        return body.size();
    }
    HttpReply reply;
    // Guards body and chunk_sizes while the thread runs. After a join the tests read both without
    // it.
    std::mutex mutex;
    std::string body;
    std::vector<size_t> chunk_sizes;
    std::thread thread;
};

// Gives each test its own home, fake tools and daemon state. The tools take the home in their
// constructor, so it has to be declared before them.
struct Capture : testing::Test {
    TempHome home;
    FakeTools tools { home };
    ApiState api;

    void SetUp() override
    {
        api.state().config->value.audio.enabled = true;
        // The fake recorders run "exec sleep" to stay alive, so the real program must be reachable
        // next to them.
        tools.add_real("sleep");
    }
    // Stops a capture that a test left running, so its recorder does not live on into the next
    // test.
    void TearDown() override { restore_audio_routing(*api.state().audio); }

    nlohmann::json status() { return nlohmann::json::parse(api.get("/api/v1/audio").body); }
};

}  // namespace

TEST(AudioStartRecord, ObjectOrArrayWithStrictValues)
{
    struct Case {
        const char* name;
        const char* body;
        std::string error;  // empty: read; then source/apps/rate/channels below
        std::string source = "system";
        std::vector<std::string> apps = {};
        uint32_t rate = 48000;
        uint8_t channels = 2;
    };
    // In array form, missing trailing elements keep their defaults, while a fifth one is an error
    // because the record has four fields. The numeric rows sit one past the limit: 4294967296 is
    // 2^32, and 256 is 2^8.
    const Case cases[] = {
        { "empty object: defaults", "{}", "" },
        { "object, unknown keys ignored", R"({"source":"apps","apps":["mpv"],"rate":8000,"channels":1,"x":[1]})", "", "apps", { "mpv" }, 8000, 1 },
        { "array in declaration order, short", R"(["apps",["a","b"]])", "", "apps", { "a", "b" } },
        { "array too long", R"(["apps",[],1,1,5])", "invalid length 5, expected fewer elements in array" },
        { "rate beyond u32", R"({"rate":4294967296})", "invalid value: integer `4294967296`, expected u32" },
        { "channels beyond u8", R"({"channels":256})", "invalid value: integer `256`, expected u8" },
        { "apps not strings", R"({"apps":[1]})", "invalid type: integer `1`, expected a string" },
        { "not a record", R"("apps")", "invalid type: string \"apps\", expected struct AudioStart" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = read_audio_start(nlohmann::json::parse(c.body));
        // A successful read counts as an empty error, so one comparison covers both outcomes, and
        // a wrong one ends the test before the value is used.
        ASSERT_EQ(start.ok() ? "" : start.error(), c.error);
        if (!start.ok())
            continue;
        EXPECT_EQ(start->source, c.source);
        EXPECT_EQ(start->apps, c.apps);
        EXPECT_EQ(start->rate, c.rate);
        EXPECT_EQ(start->channels, c.channels);
    }
}

TEST(AudioStartRecord, RateChannelsAndModeDerivation)
{
    struct Case {
        const char* name;
        // Designated initializers leave the unnamed fields at their defaults, so each row shows
        // just what it changes.
        AudioStart request;
        uint32_t configured_rate, rate;
        uint8_t channels;
        bool apps_mode;
        std::vector<std::string> picked;
    };
    // Rates are clamped to 8000..48000, and 0 first takes the configured rate: 0 becomes 100, then
    // 8000. Channels end up as 1 or 2. The mode needs "apps" in exact lower case, but the picked
    // names are collected even in system mode.
    const Case cases[] = {
        { "rate above 48000", { .rate = 96000 }, 48000, 48000, 2, false, {} },
        { "rate below 8000", { .rate = 4000 }, 48000, 8000, 2, false, {} },
        { "rate 0 takes the configured rate, clamped", { .rate = 0 }, 100, 8000, 2, false, {} },
        { "channels 0 means mono", { .channels = 0 }, 48000, 48000, 1, false, {} },
        { "channels 6 means stereo", { .channels = 6 }, 48000, 48000, 2, false, {} },
        { "APPS in capitals is system mode", { .source = "APPS", .apps = { "mpv" } }, 48000, 48000, 2, false, { "mpv" } },
        { "names trimmed, blanks dropped", { .source = "apps", .apps = { " mpv ", " ", "", "Firefox" } }, 48000, 48000, 2, true, { "mpv", "Firefox" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioCfg config;
        config.rate = c.configured_rate;
        auto plan = plan_capture(c.request, config);
        EXPECT_EQ(plan.rate, c.rate);
        EXPECT_EQ(plan.channels, c.channels);
        EXPECT_EQ(plan.apps_mode, c.apps_mode);
        EXPECT_EQ(plan.picked, c.picked);
    }
}

TEST_F(Capture, StartRefusalsChangeNothing)
{
    tools.add("parec", "exec sleep 30");
    ASSERT_EQ(api.post("/api/v1/audio/start", "{}").status, 400u);  // no pactl yet
    tools.add("pactl");
    // This capture stays up through the whole table, so each refusal can be checked for leaving it
    // alone.
    ASSERT_EQ(api.post("/api/v1/audio/start", "{}").status, 200u);
    // A reference to the live configuration, so the switches set for a row apply to the very next
    // request.
    auto& config = api.state().config->value.audio;
    struct Case {
        const char* name;
        const char* body;
        bool enabled, allow_remote;
        const char* error;
    };
    // Column 19 is the closing quote of the second "rate": the first key ends at column 7, its
    // value at 12, and the repeated key fills columns 14 to 19. A null error means that only the
    // status is compared.
    const Case cases[] = {
        { "switched off", "{}", false, true, "звук с пк выключен в настройках демона" },
        { "deck may not start it", "{}", true, false, "запуск звука с деки выключен в настройках демона" },
        { "apps mode with blank names", R"({"source":"apps","apps":[" "]})", true, true, "выберите хотя бы одно приложение" },
        { "repeated key", R"({"rate":8000,"rate":8000})", true, true, "JSON: parse error at line 1, column 19: duplicate key \"rate\"" },
        { "empty body", "", true, true, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.enabled = c.enabled;
        config.allow_remote = c.allow_remote;
        auto reply = api.post("/api/v1/audio/start", c.body);
        EXPECT_EQ(reply.status, 400u);
        if (c.error) {
            EXPECT_EQ(nlohmann::json::parse(reply.body)["error"], c.error);
        }
        EXPECT_EQ(status()["running"], true);  // the running capture goes on
    }
    // The window is not the deck: it may start while the deck may not.
    config.enabled = true;
    config.allow_remote = false;
    EXPECT_TRUE(start_audio_capture(*api.state().audio, config, {}, StartOrigin::Window).ok());
}

TEST_F(Capture, ToolsMissing)
{
    // With pactl alone there is no recorder for either mode, so the start has to fail before
    // anything is launched.
    tools.add("pactl");
    auto reply = api.post("/api/v1/audio/start", "{}");
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(nlohmann::json::parse(reply.body)["error"], "нужны pactl и parec/pw-record (PipeWire или PulseAudio)");
}

TEST_F(Capture, SystemModeStreamsWholeFramesUntilStopped)
{
    tools.add("pactl");
    // Ten bytes: two whole stereo frames and half of a third, which must never reach a listener.
    tools.add("parec", "printf '" + pcm_escapes({ 1, 2, 3, 4 }) + "\\001\\000'; exec sleep 30");
    auto started = api.post("/api/v1/audio/start", R"({"rate":8000,"channels":2})");
    ASSERT_EQ(started.status, 200u) << started.body;
    auto body = nlohmann::json::parse(started.body);
    EXPECT_EQ(body["running"], true);
    EXPECT_EQ(body["source"], "system");
    EXPECT_EQ(body["rate"], 8000);
    EXPECT_EQ(api.log_messages().back(), "Звук с ПК включён: system · 8000 Гц");
    // The recorder is the last tool called, and its command line must carry the rate and channels
    // from the request, not the defaults.
    EXPECT_EQ(tools.calls().back(), "parec --device=@DEFAULT_MONITOR@ --rate=8000 --channels=2 --format=s16le --latency-msec=30 --raw");

    auto reply = api.get("/api/v1/audio/stream");
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.headers, (HttpHeaders { { "Content-Type", "audio/L16;rate=8000;channels=2" }, { "Cache-Control", "no-store" } }));
    StreamClient client(std::move(reply));
    EXPECT_TRUE(trv::test::wait_until([&] { return client.received() == 8; }, 10s)) << client.received();
    // The counter covers whole frames as well: the two spare bytes are neither sent nor counted.
    EXPECT_EQ(status()["bytes"], 8);
    // Stopping closes the queue, which ends the reply and lets the join below return.
    auto stopped = api.post("/api/v1/audio/stop", "");
    EXPECT_EQ(nlohmann::json::parse(stopped.body)["running"], false);
    client.thread.join();
    // The length is given explicitly because the samples contain zero bytes, which would otherwise
    // cut the string after the first character.
    EXPECT_EQ(client.body, std::string("\1\0\2\0\3\0\4\0", 8));
    EXPECT_EQ(api.get("/api/v1/audio/stream").status, 409u);
    EXPECT_EQ(nlohmann::json::parse(api.get("/api/v1/audio/stream").body)["error"], "Звук с ПК не запущен");
}

// A listener gets each capture read as soon as it is pushed, while the capture runs, never in chunks of
// more than 8192 bytes.
TEST_F(Capture, StreamSendsEachCaptureReadAtOnceInBoundedChunks)
{
    struct Case {
        const char* name;
        size_t frames;  // 16-bit stereo frames parec writes at once before it goes quiet
    };
    // 5000 frames are 20000 bytes, so with a limit of 8192 they need at least three chunks.
    const Case cases[] = {
        { "two frames", 2 },
        { "a burst longer than one chunk", 5000 },
    };
    tools.add("pactl");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each turn of the loop prints one four-byte frame, left sample 1 and right sample 2.
        // Adding the tool again replaces the script of the previous row.
        tools.add("parec", "i=0; while [ $i -lt " + std::to_string(c.frames) + " ]; do printf '\\001\\000\\002\\000'; i=$((i+1)); done; exec sleep 30");
        ASSERT_EQ(api.post("/api/v1/audio/start", "{}").status, 200u);
        // The recorder may have written before this listener connects. Those bytes wait in the
        // queue, which is why the full count can be expected.
        StreamClient client(api.get("/api/v1/audio/stream"));
        size_t expected = c.frames * 4;
        EXPECT_TRUE(trv::test::wait_until([&] { return client.received() == expected; }, 10s)) << client.received();
        restore_audio_routing(*api.state().audio);
        client.thread.join();
        EXPECT_EQ(client.body.size(), expected);
        for (size_t size : client.chunk_sizes) {
            EXPECT_LE(size, 8192u);
            // A chunk must not split a frame, or a listener playing chunks as they come would lose
            // sample alignment.
            EXPECT_EQ(size % 4, 0u);
        }
    }
}

TEST_F(Capture, ParecThatEndsAtOnceReportsItsErrorOutput)
{
    tools.add("pactl");
    // The start watches the recorder briefly, so one that exits at once makes the request fail,
    // with its error output as the message.
    tools.add("parec", "echo 'Stream error: No such entity' >&2; exit 1");
    auto reply = api.post("/api/v1/audio/start", "{}");
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(nlohmann::json::parse(reply.body)["error"], "Stream error: No such entity");
    // The failure is also remembered in the status, for a client that did not send the request
    // itself.
    auto now = status();
    EXPECT_EQ(now["running"], false);
    EXPECT_EQ(now["error"], "Stream error: No such entity");

    // With no error output the fixed message is used; text left over from the failed start before
    // must not show up again.
    tools.add("parec", "exit 1");  // silent this time
    reply = api.post("/api/v1/audio/start", "{}");
    EXPECT_EQ(nlohmann::json::parse(reply.body)["error"], "захват звука завершился сразу");
}

TEST_F(Capture, ParecDyingLaterEndsStreamsButKeepsTheCapture)
{
    tools.add("pactl");
    // Long enough to outlive the check made at the start, short enough to end while the listener
    // is connected.
    tools.add("parec", "exec sleep 0.4");
    ASSERT_EQ(api.post("/api/v1/audio/start", "{}").status, 200u);
    StreamClient client(api.get("/api/v1/audio/stream"));
    client.thread.join();  // ends with parec's output, not with a stop
    // The recorder's end closes the queue but does not clear the capture. Only a stop or a new
    // start does that, so the stream route still answers 200 instead of 409.
    EXPECT_EQ(status()["running"], true);
    EXPECT_EQ(api.get("/api/v1/audio/stream").status, 200u);
}

TEST_F(Capture, NewStartEndsTheOldStreamAndItsReadersCannotCloseTheNewOne)
{
    tools.add("pactl");
    tools.add("parec", "exec sleep 30");
    ASSERT_EQ(api.post("/api/v1/audio/start", "{}").status, 200u);
    StreamClient old_listener(api.get("/api/v1/audio/stream"));
    // The second start replaces the capture without a stop in between; resetting the shared queue
    // is what releases the old listener.
    ASSERT_EQ(api.post("/api/v1/audio/start", R"({"rate":16000})").status, 200u);
    old_listener.thread.join();
    std::this_thread::sleep_for(300ms);  // the old reader has seen its parec die by now
    // The old reader closes with its own capture number, which the queue ignores by now. A plain
    // close would have ended the new stream.
    EXPECT_FALSE(api.state().audio->queue->closed());
    EXPECT_EQ(status()["rate"], 16000);
}

TEST_F(Capture, AppsModeMixesEachMatchingStream)
{
    // The fake prints this list whatever its arguments. Stream 4 matches by application name, and
    // stream 5 by its binary, since its name is Firefox.
    tools.add("pactl", R"(printf '%s' '[{"index":4,"properties":{"application.name":"mpv"}},)"
                       R"({"index":5,"properties":{"application.name":"Firefox","application.process.binary":"mpv"}},)"
                       R"({"index":6,"properties":{"application.name":"MPV"}}]')");
    std::string samples4 = pcm_escapes({ 30000, -30000, 100, 7 });
    std::string samples5 = pcm_escapes({ 10000, -10000, -50, 0 });
    // The answer to --help has to mention --raw, because that decides whether streams are recorded
    // one by one or moved to a null sink. Other calls print the samples of their target, if it has
    // some, and then stay alive.
    tools.add("pw-record", "case \"$1\" in --help) echo '  --raw   RAW mode'; exit 0;; --target=4) printf '" + samples4
            + "';; --target=5) printf '" + samples5 + "';; esac; exec sleep 30");
    auto started = api.post("/api/v1/audio/start", R"({"source":"apps","apps":["mpv"],"rate":8000,"channels":2})");
    ASSERT_EQ(started.status, 200u) << started.body;
    EXPECT_EQ(nlohmann::json::parse(started.body)["apps"], nlohmann::json::array({ "mpv" }));
    auto calls = tools.calls();
    // The calls are searched for instead of compared by position, so the order in which the
    // recorders start does not matter.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "pw-record --target=4 --rate=8000 --channels=2 --format=s16 --latency=20ms --raw -"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "pw-record --target=5 --rate=8000 --channels=2 --format=s16 --latency=20ms --raw -"), calls.end());

    // Every 20 ms tick is 160 frames at 8000 Hz stereo, sound or silence.
    StreamClient client(api.get("/api/v1/audio/stream"));
    EXPECT_TRUE(trv::test::wait_until([&] { return client.received() >= 8192; }, 10s)) << client.received();
    restore_audio_routing(*api.state().audio);
    client.thread.join();
    ASSERT_GE(client.body.size(), 8192u);
    // A tick is 160 frames of 2 channels with 2 bytes each, 640 bytes, and the stream must end on
    // a tick boundary.
    EXPECT_EQ(client.body.size() % 640, 0u);
    // Silence is sent too, so the byte count alone would not prove that any recorded sample
    // reached the mix.
    EXPECT_NE(client.body.find_first_not_of('\0'), std::string::npos);
}

TEST(Mixer, TickAddsEveryStreamWithSaturation)
{
    auto queue = std::make_shared<AudioQueue>();
    auto first = std::make_shared<StreamBuffer>(32000);
    auto second = std::make_shared<StreamBuffer>(32000);
    const int16_t samples1[] = { 30000, -30000, 100, 7 };
    const int16_t samples2[] = { 10000, -10000, -50, 0, 5, 6 };
    // Both buffers are filled before the mixer starts, so the samples all fall into its first
    // tick.
    first->append(samples1);
    second->append(samples2);
    uint64_t generation = queue->reset();
    std::thread mixer([&] { audio_mixer_thread({ first, second }, { queue, generation, 8000, 2 }); });
    std::vector<uint8_t> tick(640);
    size_t got = 0;
    // A read returns what is there, perhaps less than asked for, so the tick is collected piece by
    // piece.
    while (got < tick.size())
        got += queue->read(tick.data() + got, tick.size() - got);
    // The mixer runs as long as one buffer is alive. The flags are cleared only after the tick was
    // read, and without them the join would not return.
    first->alive = false;
    second->alive = false;
    mixer.join();
    EXPECT_TRUE(queue->closed());  // no recorder lives: the mixer ended the capture's streams
    // 30000 + 10000 = 40000 is held at 32767, and -40000 at -32768; 100 - 50 gives 50. The first
    // buffer has only four samples, so 5 and 6 come from the second alone.
    const int16_t mixed[] = { 32767, -32768, 50, 7, 5, 6 };
    for (size_t i = 0; i < tick.size() / 2; ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        EXPECT_EQ(s16le_at(&tick[2 * i]), i < 6 ? mixed[i] : 0);  // the rest of the tick is silence
    }
}

TEST_F(Capture, AppsModeWithoutRawRecorderTakesTheNullSink)
{
    // The 31 printed for load-module is the module number, which has to come back in the unload
    // call at the end.
    tools.add("pactl", R"(case "$1" in load-module) echo 31;; -f) printf '%s' '[{"index":4,"properties":{"application.name":"mpv"}}]';; esac)");
    tools.add("pw-record", "echo '  --target  Set node target'");  // the help of a recorder without raw mode
    tools.add("parec", "exec sleep 30");
    ASSERT_EQ(api.post("/api/v1/audio/start", R"({"source":"apps","apps":["mpv"]})").status, 200u);
    restore_audio_routing(*api.state().audio);
    auto calls = tools.calls();
    // The probe for raw mode is left out, so the comparison does not depend on when or how often
    // it is made.
    calls.erase(std::remove_if(calls.begin(), calls.end(), [](const std::string& call) { return call == "pw-record --help"; }), calls.end());
    // Order matters here: the sink must exist before the stream moves into it, and the stream
    // returns to the default output before the module is unloaded, so it is never on a sink that
    // disappears.
    EXPECT_EQ(calls, (std::vector<std::string> {
                         "pactl load-module module-null-sink sink_name=trv_audio sink_properties=device.description=torvaline",
                         "pactl -f json list sink-inputs",
                         "pactl move-sink-input 4 trv_audio",
                         "parec --device=trv_audio.monitor --rate=48000 --channels=2 --format=s16le --latency-msec=30 --raw",
                         "pactl move-sink-input 4 @DEFAULT_SINK@",
                         "pactl unload-module 31",
                     }));
}

TEST_F(Capture, RecorderThatCannotStartStopsTheOthers)
{
    tools.add("pw-record", "exec sleep 30");
    // Wraps the real command builder and changes the program for stream 2 only, so stream 1 is
    // already recording when the failure comes.
    RecorderCommand second_missing = [](uint32_t index, uint32_t rate, uint32_t channels) {
        auto command = stream_record_command(index, rate, channels);
        if (index == 2)
            command.program = "pw-record-missing";
        return command;
    };
    auto queue = std::make_shared<AudioQueue>();
    std::vector<ChildProcess> children;
    auto started = start_stream_mixing({ 1, 2, 3 }, { queue, queue->reset(), 48000, 2 }, children, second_missing);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "pw-record-missing: No such file or directory (os error 2)");
    // The caller gets no half-started set: the recorder of stream 1 must be gone from the list as
    // well.
    EXPECT_TRUE(children.empty());
    // This is five ticks of 20 ms. A mixer that was running would have pushed silence by then, and
    // the total would not be 0.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(queue->total(), 0u);  // and no mixer runs
}

TEST(Mixer, ClosesItsOwnQueueWhenEveryRecorderEnded)
{
    // A tick is a fiftieth of a second: 8000 / 50 = 160 samples for mono, and 48000 / 50 * 2 =
    // 1920 for stereo.
    EXPECT_EQ(mixer_tick_samples(8000, 1), 160u);
    EXPECT_EQ(mixer_tick_samples(48000, 2), 1920u);

    auto queue = std::make_shared<AudioQueue>();
    auto buffer = std::make_shared<StreamBuffer>(8);
    const int16_t samples[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    buffer->append(samples);  // two over the limit: the oldest two go
    EXPECT_EQ(buffer->size(), 8u);
    int16_t first = 0;
    // Samples come out oldest first, so the 3 shows that 1 and 2 were the ones dropped.
    buffer->take(&first, 1);
    EXPECT_EQ(first, 3);
    buffer->alive = false;
    uint64_t generation = queue->reset();
    // Called directly, without a thread. It returns because its only buffer is already marked as
    // ended.
    audio_mixer_thread({ buffer }, { queue, generation, 8000, 1 });
    EXPECT_TRUE(queue->closed());

    // A mixer of a capture that was replaced leaves the new one open.
    generation = queue->reset();
    // This second reset makes the number saved just above stale and leaves the queue open for the
    // newer capture.
    queue->reset();
    audio_mixer_thread({ buffer }, { queue, generation, 8000, 1 });
    EXPECT_FALSE(queue->closed());
}
