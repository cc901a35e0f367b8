// The control page without a window: the refused power buttons, the application filter and the row texts.
#include "power/page/control_model.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(ControlPageModel, RestartAndShutDownAreRefusedInTheWindow)
{
    // Walks the real button table, so a button added there with a refused action shows up here,
    // and the labels must come in table order.
    std::vector<std::string> refused;
    for (const PowerButton& button : k_power_buttons) {
        if (power_refused_in_window(button.action))
            refused.push_back(button.ru);
    }
    EXPECT_EQ(refused, (std::vector<std::string> { "перезагрузка", "выключить" }));
    // The first and fifth places are pinned by index, so reordering the table fails here even if
    // the refused set stays the same.
    EXPECT_EQ(k_power_buttons[0].action, PowerAction::Lock);
    EXPECT_EQ(k_power_buttons[4].action, PowerAction::ScreenOff);
}

TEST(ControlPageModel, FilterTrimsLowerCasesAndSearchesNameAndComment)
{
    // The id holds "desktop" and the source holds "Utility", so the two "not searched" cases would
    // match if either field were included.
    const AppEntry files { .id = "org.files.desktop", .name = "Файлы", .comment = "Управление файлами", .source = "share · Utility" };
    const AppEntry term { .id = "term.desktop", .name = "Terminal", .comment = "Command line" };
    struct Case {
        const char* name;
        std::string search;
        bool files_match;
        bool term_match;
    };
    const Case cases[] = {
        { "empty matches all", "", true, true },
        { "blanks only match all", "  \t ", true, true },
        { "capitals and blanks around", "  ФАЙЛ ", true, false },
        { "comment only", "УПРАВЛЕНИЕ", true, false },
        { "ascii name", " TERM", false, true },
        { "comment in English", "line", false, true },
        { "id is not searched", "desktop", false, false },
        { "detail is not searched", "utility", false, false },
        { "nothing", "zzz", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Trimming and lower-casing happen once here, and app_matches gets the prepared query: "
        // ФАЙЛ " has to find "Файлы", so folding covers Cyrillic too.
        std::string query = app_search_query(c.search);
        EXPECT_EQ(app_matches(files, query), c.files_match);
        EXPECT_EQ(app_matches(term, query), c.term_match);
    }
}

TEST(ControlPageModel, RowTextsAreCut)
{
    // The ellipsis counts towards the limit: 50 characters become 39 plus "…", 40 in all, and 300
    // become 199 plus "…", 200 in all.
    AppEntry entry { .name = std::string(300, 'n'), .source = std::string(50, 'd') };
    EXPECT_EQ(app_row_detail(entry), std::string(39, 'd') + "…");
    EXPECT_EQ(app_row_name(entry), std::string(199, 'n') + "…");
    // A text under the limit passes through unchanged, with no ellipsis.
    entry.source = "share · Game";
    EXPECT_EQ(app_row_detail(entry), "share · Game");
}

}  // namespace
}  // namespace trv
