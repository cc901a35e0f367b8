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
        std::optional<SinkInput> expected;
    };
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

}  // namespace
}  // namespace trv
