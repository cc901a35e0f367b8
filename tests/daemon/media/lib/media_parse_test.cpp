/*
 * Checks the pure parsing and formatting helpers behind the media status and control: units of
 * track times, cover ids, seek texts and decimal numbers. Each call stands alone, with no player,
 * bus or tool involved.
 */
#include "media/lib/media_parse.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace trv;

TEST(MediaParse, TimesBecomeSeconds)
{
    struct Case {
        const char* name;
        double length, position;
        double length_s, position_s;
    };
    // The length picks the unit for both values: 30000000 is 30 s, so a position of 20000 becomes
    // 0.02 s. A known length also caps the position, 300 to 240, while an unknown one (0) leaves
    // 400 alone. Negative and NaN inputs become 0.
    const Case cases[] = {
        { "microseconds", 245000000, 1000000, 245, 1 },
        // A 30 s track is 30000000 µs: it must not be read as milliseconds.
        { "short track in microseconds", 30000000, 1156973, 30, 1.156973 },
        // In the first tenth of a second the position alone would pass for seconds: the length's unit decides.
        { "first tenth of a second", 30000000, 20000, 30, 0.02 },
        { "90 s track", 90000000, 0, 90, 0 },
        { "small values are seconds", 240, 300, 240, 240 },
        { "negative position", 240, -3, 240, 0 },
        { "negative length", -5, 12, 0, 12 },
        { "no number at all", std::nan(""), std::nan(""), 0, 0 },
        { "unknown length leaves the position", 0, 400, 0, 400 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto times = track_times(c.length, c.position);
        EXPECT_NEAR(times.length, c.length_s, 1e-9);
        EXPECT_NEAR(times.position, c.position_s, 1e-9);
    }
}

TEST(MediaParse, ArtIdAndSeekTexts)
{
    EXPECT_EQ(art_id("a"), "0000000000000061");
    EXPECT_EQ(art_id("ab"), "000061000000a535");  // 0x61 * 1099511628211 + 0x62
    EXPECT_EQ(art_id(""), "");
    EXPECT_EQ(art_id("file:///music/cover.png").size(), 16u);

    // The player gets three decimals, rounded, while the message shows whole seconds. A negative
    // target becomes 0 in both.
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
    // Overflow gives infinity, not an empty result, so a caller that needs a finite number has to
    // check for it.
    EXPECT_TRUE(std::isinf(*parse_decimal_float("1e999")));
    // The whole text must be one decimal number: a lone or doubled sign, a trailing space and hex
    // are all refused.
    EXPECT_FALSE(parse_decimal_float(""));
    EXPECT_FALSE(parse_decimal_float("+"));
    EXPECT_FALSE(parse_decimal_float("+-1"));
    EXPECT_FALSE(parse_decimal_float("1.0 "));
    EXPECT_FALSE(parse_decimal_float("0x10"));
}
