// The steam deck page's decisions without a window: the picture area's size, size texts, the header
// and deck rows, and what the watch toggle tells the daemon.
#include "deck/page/deck_model.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

// The width is the available space, at most 760, and the height is that width divided by the
// frame's ratio of width to height.
TEST(DeckModel, PictureAreaKeepsTheFrameRatioWithinLimits)
{
    struct Case { const char* name; float available; uint32_t width, height; float shown_width, shown_height; };
    // 1280 / 800 is 1.6, so 1400 is limited to 760 and 760 / 1.6 gives 475. For 100×400 the ratio
    // 0.25 is raised to 0.4, and 500 / 0.4 gives 1250. With a side of 0 no ratio can be computed,
    // so 1.6 is used: 320 / 1.6 is 200.
    const Case cases[] = {
        { "1280×800 on a wide window", 1400, 1280, 800, 760, 475 },
        { "narrow window", 400, 1280, 800, 400, 250 },
        { "tall frame: ratio raised to 0.4", 500, 100, 400, 500, 1250 },
        { "no frame: 1.6", 1000, 0, 0, 760, 475 },
        { "one side unknown: 1.6", 320, 1280, 0, 320, 200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureSize size = deck_picture_size(c.available, c.width, c.height);
        EXPECT_FLOAT_EQ(size.width, c.shown_width);
        EXPECT_FLOAT_EQ(size.height, c.shown_height);
    }
    // The lower limit sits in the ratio itself, so other users of it get the same shape as the
    // picture area.
    EXPECT_FLOAT_EQ(deck_picture_ratio(100, 400), 0.4f);
}

TEST(DeckModel, ByteSizeTexts)
{
    struct Case { uint64_t bytes; const char* text; };
    // The unit is chosen from the byte count before rounding. One byte short of a mebibyte is
    // 1023.999 KB, which rounds to "1024.0 KB" and does not move on to "1.0 MB".
    const Case cases[] = {
        { 0, "0 B" }, { 900, "900 B" }, { 1023, "1023 B" }, { 1024, "1.0 KB" }, { 1536, "1.5 KB" },
        { 1024 * 1024 - 1, "1024.0 KB" }, { 3 * 1024 * 1024, "3.0 MB" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(byte_size_text(c.bytes), c.text);
    }
}

TEST(DeckModel, HeaderShowsSizePageAndAgeOnlyWhenKnown)
{
    // A default status stands for a daemon that has not received a frame; its zero size and empty
    // page must come out as absent, not as "0×0" or an empty text.
    DeckHeader none = deck_header(DeckViewStatus {}, Language::Russian, 50'000);
    EXPECT_FALSE(none.live);
    EXPECT_EQ(none.title, "нет кадров");
    EXPECT_FALSE(none.size || none.page || none.age);

    // The frame is from 48,000 and the header is asked for at 50,000, which makes its age 2
    // seconds.
    DeckViewStatus live { .live = true, .frame_ms = 48'000, .width = 1280, .height = 800, .page = "home" };
    DeckHeader header = deck_header(live, Language::English, 50'000);
    EXPECT_EQ(header.title, "live");
    EXPECT_EQ(header.size, "1280×800");
    EXPECT_EQ(header.page, "home");
    EXPECT_EQ(header.age, "2с");

    live.live = false;  // an old frame: no age, while size and page stay
    DeckHeader old = deck_header(live, Language::Russian, 50'000);
    EXPECT_EQ(old.title, "нет кадров");
    EXPECT_FALSE(old.age.has_value());
    EXPECT_EQ(old.size, "1280×800");
}

TEST(DeckModel, DeckRowCountsAndCutTexts)
{
    // 300 letters are cut to 199 plus the ellipsis, 200 characters in all. size() counts bytes,
    // and the ellipsis takes three in UTF-8, hence the sum below.
    DeckClientStatus client { .name = std::string(300, 'n'), .version = "", .width = 1280, .height = 0, .last_ms = 0, .frames = 1, .bytes = 1536 };
    DeckRowText row = deck_row_text(client, Language::Russian, 10'000);
    EXPECT_EQ(row.name.size(), 199 + std::string("…").size());
    EXPECT_FALSE(row.version.has_value());
    EXPECT_FALSE(row.size.has_value()) << "one side unknown";
    // 1536 / 1024 gives 1.5 KB.
    EXPECT_EQ(row.counts, "1 кадров · 1.5 KB");
    // last_ms is 0, meaning no known time, so a dash is shown instead of an age of 10 seconds.
    EXPECT_EQ(row.age, "—");
    client.page = "library";
    EXPECT_EQ(deck_row_text(client, Language::English, 10'000).page, "library");
}

TEST(DeckModel, WatchToggleSetsAndClearsTheDaemonsWatcherAtOnce)
{
    DeckViewState deck;
    bool watching = false;
    // Any value but 0 will do, so that the reset by the toggle can be seen.
    uint64_t seq = 41;
    toggle_deck_watch(watching, seq, deck, 1'000'000);
    EXPECT_TRUE(watching);
    EXPECT_EQ(seq, 0u) << "the newest frame loads at once";
    EXPECT_TRUE(deck.watch_set.load());
    // Switching on sets the end of the watch 8 seconds ahead: 1,000,000 + 8,000.
    EXPECT_EQ(deck.watch_until.load(), 1'008'000u);

    // Set to a new value so the check at the end can tell "left alone" from "reset to 0".
    seq = 7;
    toggle_deck_watch(watching, seq, deck, 1'000'500);
    EXPECT_FALSE(watching);
    EXPECT_FALSE(deck.watch_set.load());
    // Switching off clears the time as well as the flag, so the daemon does not go on seeing a
    // watcher for the rest of the 8 seconds.
    EXPECT_EQ(deck.watch_until.load(), 0u);
    EXPECT_EQ(seq, 7u) << "the picture stays";
}

}  // namespace
}  // namespace trv
