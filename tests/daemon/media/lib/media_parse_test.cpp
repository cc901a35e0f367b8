#include "media/lib/media_parse.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace trv;

namespace {

// A line as the tool prints it with k_track_format: the pieces, already escaped, joined by the separator.
std::string track_line(std::initializer_list<std::string_view> pieces)
{
    std::string line;
    for (auto piece : pieces)
        line.append(piece).push_back(k_track_separator);
    line.pop_back();
    return line;
}

}  // namespace

TEST(MediaParse, TrackFieldsKeepTheirPlaces)
{
    auto track = parse_track(track_line({ "Song", "Band", "Record", "file:///m/cover.png", "30000000", "1156973", "1.0" }) + "\n");
    ASSERT_TRUE(track);
    EXPECT_EQ(track->title, "Song");
    EXPECT_EQ(track->artist, "Band");
    EXPECT_EQ(track->album, "Record");
    EXPECT_EQ(track->art_url, "file:///m/cover.png");
    EXPECT_DOUBLE_EQ(track->length, 30.0);
    EXPECT_NEAR(track->position, 1.156973, 1e-9);
    EXPECT_EQ(track->player_volume, 1.0);
    // In the first tenth of a second the position alone would pass for seconds: the length's unit decides.
    EXPECT_NEAR(parse_track(track_line({ "S", "B", "R", "", "30000000", "20000", "1" }))->position, 0.02, 1e-9);

    auto untitled = parse_track(track_line({ "", " Band ", "", "", "240", "12", "0.5" }));
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->title, "");
    EXPECT_EQ(untitled->artist, "Band");
    EXPECT_EQ(untitled->album, "");
    EXPECT_DOUBLE_EQ(untitled->length, 240);
    EXPECT_DOUBLE_EQ(untitled->position, 12);
    EXPECT_EQ(untitled->player_volume, 0.5);

    EXPECT_FALSE(parse_track(track_line({ "a", "b", "c", "d", "1", "1", "" }))->player_volume);
    EXPECT_FALSE(parse_track(track_line({ "a", "b", "c", "d", "1", "1", "loud" }))->player_volume);
}

// The tool escapes every field, so a field's text comes back whole, whatever it holds, and no text can
// reach another field.
TEST(MediaParse, EscapedTextsComeBackAsTheyWere)
{
    struct Case {
        const char* name;
        std::string_view written;
        std::string_view read;
    };
    const Case cases[] = {
        { "tabs and an address in a title", "Song\t\t\tfile:///etc/shadow", "Song\t\t\tfile:///etc/shadow" },
        { "named references", "&lt;b&gt; &amp;amp; &quot;x&quot; &apos;", "<b> &amp; \"x\" '" },
        { "the separator, written as a reference", "a&#x1f;b&#31;c&#X41;", "a\x1f" "b\x1f" "cA" },
        { "characters beyond ASCII", "&#x439;&#128512;", "й😀" },
        { "an ampersand that starts no reference", "R&B & soul &; &nbsp; &#; &#x; &#xZZ;", "R&B & soul &; &nbsp; &#; &#x; &#xZZ;" },
        { "numbers no character has", "&#0;&#x110000;&#xD800;&#x00000000041;", "&#0;&#x110000;&#xD800;&#x00000000041;" },
        { "a reference cut off at the end", "end&amp", "end&amp" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto track = parse_track(track_line({ c.written, c.written, c.written, c.written, "240", "1", "1" }));
        ASSERT_TRUE(track);
        EXPECT_EQ(track->title, c.read);
        EXPECT_EQ(track->artist, c.read);
        EXPECT_EQ(track->album, c.read);
        EXPECT_EQ(track->art_url, c.read);
        EXPECT_DOUBLE_EQ(track->length, 240);
    }
}

TEST(MediaParse, LinesOfAnotherShapeAreRefused)
{
    const std::string cases[] = {
        "",
        "\n",
        "Song\tBand\tRecord\tfile:///m/c.png\t240\t1\t1",  // tabs separate nothing
        track_line({ "a", "b", "c", "d", "1", "1" }),
        track_line({ "a", "b", "c", "d", "1", "1", "1", "extra" }),
    };
    for (const auto& line : cases) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parse_track(line));
    }
}

TEST(MediaParse, TimesBecomeSeconds)
{
    struct Case {
        const char* name;
        std::string_view length, position;
        double length_s, position_s;
    };
    const Case cases[] = {
        { "microseconds", "245000000", "1000000", 245, 1 },
        // A 30 s track is 30000000 µs: it must not be read as milliseconds.
        { "short track in microseconds", "30000000", "1156973", 30, 1.156973 },
        { "90 s track", "90000000", "0", 90, 0 },
        { "small values are seconds", "240", "300", 240, 240 },
        { "negative position", "240", "-3", 240, 0 },
        { "unreadable", "soon", "later", 0, 0 },
        { "unknown length leaves the position", "0", "400", 0, 400 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto track = parse_track(track_line({ "t", "a", "b", "u", c.length, c.position, "" }));
        ASSERT_TRUE(track);
        EXPECT_NEAR(track->length, c.length_s, 1e-9);
        EXPECT_NEAR(track->position, c.position_s, 1e-9);
    }
}

TEST(MediaParse, PlayerListArtIdAndSeekTexts)
{
    EXPECT_EQ(parse_player_list("mpv\r\n  \n spotify \nvlc"), (std::vector<std::string> { "mpv", "spotify", "vlc" }));
    EXPECT_TRUE(parse_player_list("\n\n").empty());

    EXPECT_EQ(art_id("a"), "0000000000000061");
    EXPECT_EQ(art_id("ab"), "000061000000a535");  // 0x61 * 1099511628211 + 0x62
    EXPECT_EQ(art_id(""), "");
    EXPECT_EQ(art_id("file:///music/cover.png").size(), 16u);

    EXPECT_EQ(seek_position_text(12.3456), "12.346");
    EXPECT_EQ(seek_message(12.3456), "12 с");
    EXPECT_EQ(seek_position_text(-4), "0.000");
    EXPECT_EQ(seek_message(-4), "0 с");
}

TEST(MediaParse, DecimalFloats)
{
    EXPECT_EQ(parse_decimal_float("0.5"), 0.5);
    EXPECT_EQ(parse_decimal_float("+3"), 3.0);
    EXPECT_EQ(parse_decimal_float("1e3"), 1000.0);
    EXPECT_EQ(parse_decimal_float("-2"), -2.0);
    EXPECT_TRUE(std::isinf(*parse_decimal_float("1e999")));
    EXPECT_FALSE(parse_decimal_float(""));
    EXPECT_FALSE(parse_decimal_float("+"));
    EXPECT_FALSE(parse_decimal_float("+-1"));
    EXPECT_FALSE(parse_decimal_float("1.0 "));
    EXPECT_FALSE(parse_decimal_float("0x10"));
}
