/*
 * Feeds sample output of wpctl, pactl and amixer to the mixer's text parsers and compares what
 * they return; no tool is started and the tests share no state. Three of the four tests walk a
 * table of cases with one loop, the fourth checks a single listing. Text that holds no usable
 * value is expected to give a zero level, an empty name or no entry rather than an error, so the
 * tables mix well-formed output with broken lines.
 */
#include "mixer/lib/mixer_parse.hpp"

#include <gtest/gtest.h>

using namespace trv;

TEST(MixerParse, VolumeReadersOnToolOutput)
{
    // The reader is a plain function pointer, so a case can name a parser directly or a lambda
    // that captures nothing.
    struct Case {
        const char* name;
        MixerLevel (*reader)(std::string_view);
        std::string_view output;
        unsigned volume;
        bool muted;
    };
    // parse_pactl_volume gives only a number. Wrapping it in a MixerLevel lets it share the table;
    // muted keeps its default, which is why each pactl row expects false.
    auto pactl = [](std::string_view text) { return MixerLevel { .volume = parse_pactl_volume(text) }; };
    // The tools differ in their limits. For wpctl 0.125 is 12.5 %, rounded to 13, and 1.7 is 170
    // %, cut to 150. For pactl 200% is also cut to 150, but 256% does not fit a byte and reads as
    // 0; with unequal channels the first one, 34, wins over 35. amixer has no cut, so 200 stays
    // 200, and [999%] is passed over for the [ 7 %] after it.
    const Case cases[] = {
        { "wpctl muted", parse_wpctl_volume, "Volume: 0.45 [MUTED]", 45, true },
        { "wpctl rounds halves up", parse_wpctl_volume, "Volume: 0.125\n", 13, false },
        { "wpctl boost capped", parse_wpctl_volume, "Volume: 1.7", 150, false },
        { "wpctl no number", parse_wpctl_volume, "Volume: n/a", 0, false },
        { "wpctl negative", parse_wpctl_volume, "Volume: -0.3", 0, false },
        { "wpctl non-ASCII space", parse_wpctl_volume, "Volume:\u00a00.30", 30, false },
        { "pactl real output", pactl,
            "Volume: front-left: 22282 /  34% / -28.13 dB,   front-right: 22282 /  35% / -28.13 dB\n"
            "        balance 0.00",
            34, false },
        { "pactl boost", pactl, "Volume: mono: 78643 / 120% / 4.75 dB", 120, false },
        { "pactl boost capped", pactl, "Volume: mono: 99999 / 200%", 150, false },
        { "pactl above a byte", pactl, "Volume: mono: 99999 / 256%", 0, false },
        { "pactl no space before percent", pactl, "Volume:34%", 0, false },
        { "pactl no percent", pactl, "Volume: 34", 34, false },
        { "pactl plus sign", pactl, "x +40%", 40, false },
        { "amixer real output", parse_amixer_volume,
            "Simple mixer control 'Master',0\n  Capabilities: pvolume pswitch\n  Limits: Playback 0 - 65536\n"
            "  Front Left: Playback 40634 [62%] [on]\n  Front Right: Playback 40634 [62%] [on]\n",
            62, false },
        { "amixer off anywhere", parse_amixer_volume, "  Mono: Playback 0 [0%] [-inf dB] [off]", 0, true },
        { "amixer skips pieces that are not a byte", parse_amixer_volume, "a [999%] [on] [ 7 %]", 7, false },
        { "amixer no cap", parse_amixer_volume, "Mono: [200%]", 200, false },
        { "amixer nothing", parse_amixer_volume, "", 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto level = c.reader(c.output);
        EXPECT_EQ(level.volume, c.volume);
        EXPECT_EQ(level.muted, c.muted);
    }
    // The mute state has its own parser because the pactl volume text does not carry it.
    EXPECT_TRUE(parse_pactl_mute("Mute: yes"));
    EXPECT_FALSE(parse_pactl_mute("Mute: no"));
}

TEST(MixerParse, WpctlDescription)
{
    struct Case {
        const char* name;
        std::string_view output;
        std::string sink;
    };
    // Only a line with the star counts, and the first such line wins. An empty result stands both
    // for empty quotes and for no description at all, so a caller cannot tell the two apart.
    const Case cases[] = {
        { "quoted", "id 42, type PipeWire:Interface:Node\n    node.name = \"alsa\"\r\n  * node.description = \"Built-in Audio\"\n",
            "Built-in Audio" },
        { "empty quotes", "  * node.description = \"\"", "" },
        { "first of two", "* node.description = A\n* node.description = B", "A" },
        { "without the star", "node.description = \"x\"", "" },
        { "prefix alone is too short", "* node.description =", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_wpctl_description(c.output), c.sink);
    }
}

TEST(MixerParse, ShortSinksTakeTheSecondColumn)
{
    // Columns are split at tabs. The line without a tab adds nothing, the carriage return after
    // "second" is dropped, and the last line has an empty second column, which still counts as a
    // sink with an empty name.
    auto sinks = parse_short_sinks("0\tmain\tmodule-null-sink.c\ts16le 2ch 44100Hz\tIDLE\n"
                                   "no tab here\n"
                                   "1\tsecond\r\n"
                                   "2\t\tempty name\n");
    EXPECT_EQ(sinks, (std::vector<std::string> { "main", "second", "" }));
    EXPECT_TRUE(parse_short_sinks("").empty());
}

TEST(MixerParse, PactlSinkListing)
{
    // As pactl 16 writes it: the first "Volume:" is the sink's, "Base Volume:" and the properties are not.
    const std::string listing = "Sink #0\n"
                                "\tState: SUSPENDED\n"
                                "\tName: main\n"
                                "\tDescription: Name: not this one\n"
                                "\tMute: no\n"
                                "\tVolume: front-left: 26214 /  40% / -23.88 dB,   front-right: 26214 /  40% / -23.88 dB\n"
                                "\t        balance 0.00\n"
                                "\tBase Volume: 65536 / 100% / 0.00 dB\n"
                                "\tProperties:\n"
                                "\t\tdevice.description = \"Mute: yes\"\n"
                                "\n"
                                "Sink #1\r\n"
                                "\tName: second\r\n"
                                "\tBase Volume: 65536 / 100% / 0.00 dB\r\n"
                                "\tMute: yes\r\n"
                                "\tVolume: mono: 98304 / 150% / 10.57 dB\r\n"
                                "\tVolume: mono: 0 / 7% / 0 dB\r\n";
    struct Case {
        const char* name;
        std::string output;
        std::vector<PactlSink> sinks;
    };
    // In the listing, the text after "Description:" must not replace the name main, nor the quoted
    // property mute it. The second sink reads 150 although its base volume comes first, and the
    // later 7% does not overwrite it.
    const Case cases[] = {
        { "two sinks", listing, { { "main", 40, false }, { "second", 150, true } } },
        { "lines before the first sink belong to none", "Name: stray\nMute: yes\n", {} },
        { "a sink without its lines keeps the defaults", "Sink #4\n", { { "", 0, false } } },
        { "nothing", "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sinks = parse_pactl_sinks(c.output);
        // This has to stop the test on a mismatch, since the loop below uses one index for both
        // vectors.
        ASSERT_EQ(sinks.size(), c.sinks.size());
        for (size_t i = 0; i < sinks.size(); ++i) {
            EXPECT_EQ(sinks[i].name, c.sinks[i].name);
            EXPECT_EQ(sinks[i].volume, c.sinks[i].volume);
            EXPECT_EQ(sinks[i].muted, c.sinks[i].muted);
        }
    }
}
