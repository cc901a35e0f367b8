/*
 * Checks how JSON listings of streams and sinks, and tab-separated source listings, become plain
 * records. Single elements are parsed first, then whole arrays, where an unusable element is
 * dropped without losing its neighbours and text that is not a JSON array gives an empty result.
 * Further tests cover reducing streams to one per name, recognising the program's own sinks, and
 * finding the streams that play on chosen sinks.
 */
#include "audio/lib/sound_listings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace trv {
namespace {

TEST(SinkInputs, OneStreamTakesItsNameAndIndex)
{
    struct Case {
        const char* name;
        const char* element;
        // Without a value the element must be refused as a whole; there is no partly filled
        // result.
        std::optional<SinkInput> expected;
    };
    // The name comes from the application name, then the binary, then the media name, and an empty
    // or non-string value passes the turn on. A name of blanks does not: " \t" refuses the element
    // although a media name is present. The large index is 4294967296 + 2, which leaves 2 in 32
    // bits.
    const Case cases[] = {
        { "application name first", R"({"index":7,"properties":{"application.name":"Firefox","application.process.binary":"firefox","media.name":"Tab"}})",
            SinkInput { "Firefox", "firefox", "Tab", 7 } },
        { "empty application name falls to the binary", R"({"index":3,"properties":{"application.name":"","application.process.binary":"mpv"}})",
            SinkInput { "mpv", "mpv", "", 3 } },
        { "media name last", R"({"index":3,"properties":{"media.name":"Playback"}})", SinkInput { "Playback", "", "Playback", 3 } },
        { "array property: its first string", R"({"index":5,"properties":{"application.name":["Foo","Bar"]}})", SinkInput { "Foo", "", "", 5 } },
        { "non-string property is empty", R"({"index":5,"properties":{"application.name":12,"media.name":"m"}})", SinkInput { "m", "", "m", 5 } },
        { "only the low 32 bits of the index", R"({"index":4294967298,"properties":{"media.name":"m"}})", SinkInput { "m", "", "m", 2 } },
        { "index 0 is PulseAudio's first stream", R"({"index":0,"properties":{"application.name":"a"}})", SinkInput { "a", "", "", 0 } },
        { "negative index", R"({"index":-4,"properties":{"application.name":"a"}})", std::nullopt },
        { "fractional index", R"({"index":4.5,"properties":{"application.name":"a"}})", std::nullopt },
        { "no index", R"({"properties":{"application.name":"a"}})", std::nullopt },
        { "blank names", R"({"index":9,"properties":{"application.name":" \t","media.name":"m"}})", std::nullopt },
        { "no properties", R"({"index":9})", std::nullopt },
        { "not an object", R"([9,"a"])", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = parse_sink_inputs(nlohmann::json::parse(c.element));
        // Stops the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(stream.has_value(), c.expected.has_value());
        if (!stream)
            continue;
        EXPECT_EQ(stream->name, c.expected->name);
        EXPECT_EQ(stream->binary, c.expected->binary);
        EXPECT_EQ(stream->media, c.expected->media);
        EXPECT_EQ(stream->index, c.expected->index);
    }
}

TEST(SinkInputs, ListingKeepsOrderAndRefusesWhatIsNotAnArray)
{
    // The element with index 0 has no properties and is dropped, which leaves 7, 8 and 9. Both
    // streams named "b" stay, since removing duplicates is a separate step.
    auto streams = sink_inputs_from_json(R"([{"index":7,"properties":{"application.name":"b"}},{"index":0},
        {"index":8,"properties":{"application.name":"a"}},{"index":9,"properties":{"application.name":"b"}}])");
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0].index, 7u);
    EXPECT_EQ(streams[2].index, 9u);

    for (const char* text : { R"({"index":7})", "not json", "" }) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(sink_inputs_from_json(text).empty());
    }
}

TEST(SinkInputs, DistinctNamesSortByBytesFirstStreamWins)
{
    // Byte order puts capitals before small letters, so "Zoom" (0x5A) precedes "a" (0x61). Of the
    // two "b" streams the one listed first, 7, is kept rather than 9.
    auto apps = distinct_by_name({ { "b", "", "", 7 }, { "a", "", "", 8 }, { "b", "", "", 9 }, { "firefox", "", "", 3 }, { "Zoom", "", "", 4 } });
    std::vector<std::pair<std::string, uint32_t>> seen;
    for (const auto& app : apps)
        seen.emplace_back(app.name, app.index);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint32_t>> { { "Zoom", 4 }, { "a", 8 }, { "b", 7 }, { "firefox", 3 } }));
}

TEST(SinkInputs, ShortSourcesTakeTheSecondField)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> names;
    };
    // Fields are split at tabs and then trimmed, so the carriage return of a CRLF line does not
    // end up in the name. A field that is blank after trimming yields no entry.
    const Case cases[] = {
        { "a full line", "12\tmy.monitor\tmodule-null-sink.c\ts16le 2ch 44100Hz\tIDLE\n", { "my.monitor" } },
        { "several lines, last without newline", "1\ta\tx\n2\tb", { "a", "b" } },
        { "line without a tab", "no tabs here\n", {} },
        { "blank field", "1\t  \tx\n", {} },
        { "field trimmed, to the end of the line", "1\t name \r\n", { "name" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_short_sources(c.text), c.names);
    }
}

// What the two servers list for one killed capture: PulseAudio names a second sink "trv_audio.2",
// PipeWire names both "trv_audio"; another program's sink is told apart by its description.
TEST(Sinks, OursByNameAndDescriptionWithTheirModules)
{
    // A sink is ours when its description matches and its name is either the exact name or that
    // name followed by a dot and something more. Hence "trv_audio_x" and the bare "trv_audio."
    // stay foreign. The last three elements have a negative index, no index, or are no object, and
    // are left out.
    const char* listing = R"([
        {"index": 0, "name": "main", "description": "main", "owner_module": 1},
        {"index": 7, "name": "trv_audio", "description": "torvaline", "owner_module": 536870915},
        {"index": 8, "name": "trv_audio.2", "description": "torvaline", "owner_module": 12},
        {"index": 9, "name": "trv_audio", "description": "Other Program"},
        {"index": 10, "name": "trv_audio_x", "description": "torvaline", "owner_module": 13},
        {"index": 11, "name": "trv_audio.", "description": "torvaline", "owner_module": 14},
        {"index": -1, "name": "trv_audio", "description": "torvaline", "owner_module": 15},
        {"name": "trv_audio", "description": "torvaline", "owner_module": 16},
        "not an object"])";
    auto sinks = sinks_from_json(listing, "trv_audio", "torvaline");
    std::vector<std::string> seen;
    for (const auto& sink : sinks)
        seen.push_back(std::to_string(sink.index) + " " + sink.name + " " + sink.module_id + (sink.made_by_us ? " ours" : ""));
    // Foreign sinks are listed too, just without the mark. Sink 9 has no owner module, so its
    // module id is empty and its line ends in a space.
    EXPECT_EQ(seen, (std::vector<std::string> { "0 main 1", "7 trv_audio 536870915 ours", "8 trv_audio.2 12 ours",
                        "9 trv_audio ", "10 trv_audio_x 13", "11 trv_audio. 14" }));
    EXPECT_TRUE(sinks_from_json("{}", "trv_audio", "torvaline").empty());
    EXPECT_TRUE(sinks_from_json("not json", "trv_audio", "torvaline").empty());
}

TEST(Sinks, StreamsPlayingOnGivenSinks)
{
    // Stream 4 plays on another sink. The last three elements lack a sink, lack an index, or give
    // the sink as a string, and the string "7" does not match the number 7.
    const char* streams = R"([{"index": 3, "sink": 7}, {"index": 4, "sink": 0}, {"index": 5, "sink": 8},
        {"index": 6}, {"sink": 7}, {"index": 9, "sink": "7"}])";
    EXPECT_EQ(streams_on_sinks(streams, { 7, 8 }), (std::vector<uint32_t> { 3, 5 }));
    // An empty set of sinks selects nothing; it does not mean "any sink".
    EXPECT_TRUE(streams_on_sinks(streams, {}).empty());
    EXPECT_TRUE(streams_on_sinks("[1, 2]", { 7 }).empty());
}

}  // namespace
}  // namespace trv
