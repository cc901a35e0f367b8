/*
 * Checks the small text helpers behind the window's bars, sidebar and log page. They are plain
 * functions from values to text or colour, so no window or daemon state is built. Lengths are
 * counted in characters, which matters because much of the text is Cyrillic.
 */
#include "gui/bars.hpp"
#include "gui/sidebar.hpp"
#include "status/page/log.hpp"

#include "trv/text.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(StatusBar, UptimeShowsTwoUnitsWithRussianLetters)
{
    struct Case {
        uint64_t seconds;
        const char* text;
    };
    // Units are rounded down and only the two largest are shown: 90,061 s is 1 day, 1 hour, 1
    // minute and 1 second, and gives "1д 1ч".
    const Case cases[] = {
        { 59, "0м" }, { 3599, "59м" }, { 3600, "1ч 0м" }, { 86'399, "23ч 59м" }, { 86'400, "1д 0ч" }, { 90'061, "1д 1ч" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(uptime_text(c.seconds), c.text);
    }
}

TEST(TopBar, LanguageButtonCyclesRussianEnglishUkrainian)
{
    Language lang = Language::Russian;
    std::string captions;
    for (int click = 0; click < 4; ++click) {
        captions += language_caption(lang);
        lang = next_language(lang);
    }
    // The caption is read before the language advances, so four clicks collect RU, EN, UK, RU and
    // leave English selected.
    EXPECT_EQ(captions, "RUENUKRU");
    EXPECT_EQ(lang, Language::English);
}

TEST(Sidebar, NameIsCutAtTwentyFourCharactersNotBytes)
{
    const std::string cyrillic24 = "абвгдеёжзийклмнопрстуфхц";
    EXPECT_EQ(ellipsize(cyrillic24, 24), cyrillic24);
    // The ellipsis counts towards the limit: 25 letters become 23 plus "…".
    EXPECT_EQ(ellipsize(cyrillic24 + "ч", 24), "абвгдеёжзийклмнопрстуфх…");
    EXPECT_EQ(ellipsize("", 24), "");
}

TEST(LogPage, LevelColumnIsFiveWideAndColouredByExactLevel)
{
    struct Case {
        const char* level;
        const char* text;
        Rgba colour;
    };
    // Short levels are padded on the left to five; longer ones such as "critical" stay whole. An
    // unknown spelling such as "Warn" gets the muted colour.
    const Case cases[] = {
        { "info", " info", k_dark_palette.text_muted },
        { "warn", " warn", k_dark_palette.warn },
        { "error", "error", k_dark_palette.err },
        { "Warn", " Warn", k_dark_palette.text_muted },
        { "debug", "debug", k_dark_palette.text_muted },
        { "critical", "critical", k_dark_palette.text_muted },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(log_level_text(c.level), c.text);
        EXPECT_EQ(log_level_colour(c.level, k_dark_palette), c.colour);
    }
    // A message as long as a request body is cut for display only.
    std::string row = ellipsize(std::string(2 << 20, 'x'), k_log_row_chars);
    EXPECT_EQ(utf8_length(row), k_log_row_chars);
    EXPECT_TRUE(row.ends_with("…"));
}

}  // namespace
}  // namespace trv
