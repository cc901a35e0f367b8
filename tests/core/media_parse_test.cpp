/*
 * Checks how text from media players becomes values and how seek times become text. parse_track
 * splits a line at its tabs into seven places, title to volume, and turns both times into seconds
 * with one unit chosen from the length. Fields that are missing or unreadable end up empty, zero
 * or unset instead of failing the whole line.
 */
#include "trv/media_parse.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace trv;

TEST(MediaParse, TrackFieldsKeepTheirPlaces)
{
    auto track = parse_track("Song\tBand\tRecord\tfile:///m/cover.png\t30000000\t1156973\t1.000000\n");
    EXPECT_EQ(track.title, "Song");
    EXPECT_EQ(track.artist, "Band");
    EXPECT_EQ(track.album, "Record");
    EXPECT_EQ(track.art_url, "file:///m/cover.png");
    EXPECT_DOUBLE_EQ(track.length, 30.0);
    EXPECT_NEAR(track.position, 1.156973, 1e-9);
    EXPECT_EQ(track.player_volume, 1.0);
    // In the first tenth of a second the position alone would pass for seconds: the length's unit decides.
    EXPECT_NEAR(parse_track("S\tB\tR\t\t30000000\t20000\t1").position, 0.02, 1e-9);

    // Empty fields still hold their places, so the tabs must be counted exactly; the blanks around
    // Band are cut off.
    auto untitled = parse_track("\t Band \t\t\t240\t12\t0.5");
    EXPECT_EQ(untitled.title, "");
    EXPECT_EQ(untitled.artist, "Band");
    EXPECT_EQ(untitled.album, "");
    EXPECT_DOUBLE_EQ(untitled.length, 240);
    EXPECT_DOUBLE_EQ(untitled.position, 12);
    EXPECT_EQ(untitled.player_volume, 0.5);

    auto short_line = parse_track("Only title\tA");
    EXPECT_EQ(short_line.artist, "A");
    EXPECT_EQ(short_line.length, 0);
    EXPECT_FALSE(short_line.player_volume);
    EXPECT_FALSE(parse_track("a\tb\tc\td\t1\t1\t").player_volume);
    EXPECT_FALSE(parse_track("a\tb\tc\td\t1\t1\tloud\textra").player_volume);
}

TEST(MediaParse, TimesBecomeSeconds)
{
    struct Case {
        const char* name;
        std::string_view length, position;
        double length_s, position_s;
    };
    // The position is held between 0 and the length: 300 of 240 becomes 240, and -3 becomes 0. A
    // length of 0 means unknown and sets no upper bound, so 400 stays.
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
        auto track = parse_track("t\ta\tb\tu\t" + std::string(c.length) + "\t" + std::string(c.position) + "\t");
        EXPECT_NEAR(track.length, c.length_s, 1e-9);
        EXPECT_NEAR(track.position, c.position_s, 1e-9);
    }
}

TEST(MediaParse, PlayerListArtIdAndSeekTexts)
{
    // Lines are trimmed first and dropped if nothing is left, which also takes care of the
    // carriage return.
    EXPECT_EQ(parse_player_list("mpv\r\n  \n spotify \nvlc"), (std::vector<std::string> { "mpv", "spotify", "vlc" }));
    EXPECT_TRUE(parse_player_list("\n\n").empty());

    // The value starts at 0 and keeps 64 bits, printed as 16 digits. The multiplier below is 2^40
    // + 435, so 0x61 shows up again 40 bits higher, and the tail is 97 * 435 + 98 = 42293 =
    // 0xa535. An empty text gives an empty id, not sixteen zeros.
    EXPECT_EQ(art_id("a"), "0000000000000061");
    EXPECT_EQ(art_id("ab"), "000061000000a535");  // 0x61 * 1099511628211 + 0x62
    EXPECT_EQ(art_id(""), "");
    EXPECT_EQ(art_id("file:///music/cover.png").size(), 16u);

    // The position is rounded to milliseconds and the message shows whole seconds; a negative time
    // becomes 0 in both.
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
    // An exponent beyond the range of double gives infinity and not a failure, so a caller that
    // needs a finite number must check for it. The refusals below show that the whole text has to
    // be the number, with at most one sign.
    EXPECT_TRUE(std::isinf(*parse_decimal_float("1e999")));
    EXPECT_FALSE(parse_decimal_float(""));
    EXPECT_FALSE(parse_decimal_float("+"));
    EXPECT_FALSE(parse_decimal_float("+-1"));
    EXPECT_FALSE(parse_decimal_float("1.0 "));
    EXPECT_FALSE(parse_decimal_float("0x10"));
}
