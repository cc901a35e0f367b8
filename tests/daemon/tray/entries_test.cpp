/*
 * Checks the tray's menu and icon without a bus, by calling the functions behind them. The menu
 * tests ask for an entry's properties and send it click events; the effects are read back from the
 * log, the command marker files and a fake xdg-open. Both go through one shared state whose
 * language and port are changed between calls, so texts and addresses must follow the live
 * configuration. The icon tests check the alpha arithmetic and the decoding of the built-in PNG
 * into a pixmap.
 */
#include "instance.hpp"
#include "state.hpp"
#include "test_support.hpp"
#include "tray/entries.hpp"
#include "tray/icon.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

// The log file lies under the temporary home, so the home is declared first and outlives the
// state. The menu only shares the state.
struct TrayEntries : testing::Test {
    test::TempHome home;
    std::shared_ptr<SharedState> state;
    TrayMenu menu;

    void SetUp() override
    {
        state = build_state(default_config(), std::make_shared<EventLog>(home.data() / "daemon.log"));
        menu.state = state;
    }
    // Uses at, so an empty log throws and fails the test instead of reading past the end.
    std::string newest_log() { return log_tail(*state->log, 1).at(0).message; }
};

TEST_F(TrayEntries, PropertiesPerItemFilteredByNameInTheConfiguredLanguage)
{
    using Names = std::vector<std::string>;
    struct Case {
        std::string_view name, lang;
        int32_t id;
        Names names;
        BusProperties expected;
    };
    // An empty list of names asks for the full set of properties, otherwise only the named ones
    // return. Whole maps are compared, so a property too many fails as well. The root answers
    // "children-display" even when asked for "label", and an unknown id looks like an enabled
    // entry without text.
    const Case cases[] = {
        { "root ignores the names", "ru", 0, { "label" }, { { "children-display", std::string("submenu") } } },
        { "entry 1 in Russian", "ru", 1, {},
            { { "enabled", true }, { "label", std::string("открыть окно") }, { "type", std::string("standard") }, { "visible", true } } },
        { "entry 2 in English", "en", 2, { "label" }, { { "label", std::string("web interface") } } },
        { "entry 4 in Ukrainian", "uk", 4, { "label" }, { { "label", std::string("вихід") } } },
        { "unknown language is Russian", "xx", 1, { "label" }, { { "label", std::string("открыть окно") } } },
        { "separator", "ru", 3, {},
            { { "enabled", false }, { "label", std::string() }, { "type", std::string("separator") }, { "visible", true } } },
        { "unknown id", "ru", 7, {},
            { { "enabled", true }, { "label", std::string() }, { "type", std::string("standard") }, { "visible", true } } },
        { "names match byte for byte", "ru", 1, { "Label" }, {} },
        { "unknown names are ignored", "ru", 1, { "visible", "icon-name" }, { { "visible", true } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->config->value.lang = c.lang;
        EXPECT_EQ(tray_menu_items(menu, c.id, c.names), c.expected);
    }
}

TEST_F(TrayEntries, ClicksWriteMarkersOrOpenTheWebInterface)
{
    // The fake tool appends its arguments to a file, so a second launch would show up as a second
    // line.
    home.add_tool("xdg-open", "echo \"$@\" >> \"" + (home.root() / "xdg-open.args").string() + "\"");

    tray_menu_event(menu, 1, "clicked");  // no "daemon.window": a windowless run
    EXPECT_EQ(newest_log(), "трей: демон запущен без окна (--headless); запустите trv-daemon без флага, чтобы вернуть окно");
    EXPECT_FALSE(std::filesystem::exists(command_marker_path("show")));

    // The "window" marker is what tells the click that there is a window to show; the same click
    // now leaves a "show" marker instead of the advice to restart.
    ASSERT_TRUE(send_command_marker("window").ok());
    tray_menu_event(menu, 1, "clicked");
    EXPECT_EQ(newest_log(), "трей: окно открывается");
    EXPECT_EQ(test::read_text(command_marker_path("show")), "1");

    state->config->value.lang = "en";
    state->config->value.api_port = 50000;
    tray_menu_event(menu, 2, "clicked");
    EXPECT_EQ(newest_log(), "tray: web interface http://127.0.0.1:50000");
    auto args = home.root() / "xdg-open.args";
    // xdg-open runs on its own: wait until its whole line is written.
    for (int i = 0; i < 500 && !test::read_text(args).ends_with("\n"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::read_text(args), "http://127.0.0.1:50000\n");

    size_t lines = log_tail(*state->log, 600).size();
    // In turn: the right entry with the wrong letter case, the separator, an id that does not
    // exist, and an event other than a click.
    for (auto [id, event] : { std::pair { 4, "Clicked" }, { 3, "clicked" }, { 9, "clicked" }, { 4, "hovered" } })
        tray_menu_event(menu, id, event);
    EXPECT_EQ(log_tail(*state->log, 600).size(), lines) << "only \"clicked\" on entries 1, 2 and 4 acts";
    EXPECT_FALSE(std::filesystem::exists(command_marker_path("quit")));

    tray_menu_event(menu, 4, "clicked");
    EXPECT_EQ(newest_log(), "tray: quit");
    EXPECT_EQ(test::read_text(command_marker_path("quit")), "1");
}

TEST(TrayIcon, PremultiplyIsTheFlooredProductForEveryPair)
{
    for (unsigned c = 0; c < 256; ++c) {
        // The product is at most 65025 and is computed in unsigned int, so it cannot overflow.
        // Flooring matters: 128 * 127 / 255 is 63.75 and must give 63, not 64.
        for (unsigned a = 0; a < 256; ++a)
            ASSERT_EQ(premultiply(uint8_t(c), uint8_t(a)), c * a / 255) << c << " " << a;
    }
}

TEST(TrayIcon, BuiltInIconIsAnOpaque64PixelSquare)
{
    auto png = tray_icon_png();
    // Makes byte 25 readable: 8 bytes of signature, 8 of chunk length and type, 8 of width and
    // height and 1 of bit depth come before the colour type.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png[25], 6) << "colour type: RGB with alpha";
    auto pixmaps = tray_pixmaps_from_png(png);
    ASSERT_EQ(pixmaps.size(), 1u);
    EXPECT_EQ(pixmaps[0].width, 64);
    EXPECT_EQ(pixmaps[0].height, 64);
    // 64 * 64 pixels of 4 bytes.
    ASSERT_EQ(pixmaps[0].bytes.size(), 16384u);
    // Alpha is the first byte of each pixel. The cast is needed because char may be signed, and
    // 255 would then read as -1.
    for (size_t i = 0; i < pixmaps[0].bytes.size(); i += 4)
        ASSERT_EQ(uint8_t(pixmaps[0].bytes[i]), 255) << "pixel " << i / 4;
    EXPECT_TRUE(tray_pixmaps_from_png("not a picture").empty());
}

}  // namespace
}  // namespace trv
