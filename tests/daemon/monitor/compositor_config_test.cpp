/*
 * Checks the text functions that put one output's settings into a sway, Hyprland or niri
 * configuration. Each test first pins the exact line or block that is generated, then feeds it to
 * the matching rewrite function with several file contents and compares the whole result. Text
 * about other outputs has to survive, and a file without an entry for the output gets one at its
 * end.
 */
#include "monitor/compositor_config.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

struct Case {
    const char* name;
    const char* before;
    const char* after;
};

TEST(CompositorConfig, SwayLineReplacesTheFirstAndDropsTheRest)
{
    // The asked rate of 15 comes out as 30Hz here, while the Hyprland line below keeps 15.
    const std::string line = sway_output_line("HDMI-A-1", 1280, 800, 15, 1920, 0);
    EXPECT_EQ(line, "output HDMI-A-1 mode 1280x800@30Hz position 1920 0 scale 1");
    // Indentation, repeated spaces and tabs do not hide a match, but the name must match whole:
    // HDMI-A-10 is left alone. That case also shows CRLF turned into LF and a missing final line
    // end added before the marker.
    const Case cases[] = {
        { "no line: marker and line appended", "bindsym $mod+q kill\n",
            "bindsym $mod+q kill\n# torvaline: extra monitor\noutput HDMI-A-1 mode 1280x800@30Hz position 1920 0 scale 1\n" },
        { "two lines: first replaced, second dropped", "output HDMI-A-1 disable\nexec foo\n  output  HDMI-A-1\tpos 0 0\n",
            "output HDMI-A-1 mode 1280x800@30Hz position 1920 0 scale 1\nexec foo\n" },
        { "a longer name is another output", "output HDMI-A-10 mode 800x600\r\nlast line without end",
            "output HDMI-A-10 mode 800x600\nlast line without end\n# torvaline: extra monitor\n"
            "output HDMI-A-1 mode 1280x800@30Hz position 1920 0 scale 1\n" },
        { "empty file", "", "# torvaline: extra monitor\noutput HDMI-A-1 mode 1280x800@30Hz position 1920 0 scale 1\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rewrite_sway_config(c.before, "HDMI-A-1", line), c.after);
    }
}

TEST(CompositorConfig, HyprlandLineMatchesTheNameBeforeTheComma)
{
    const std::string layout = hyprland_layout_line("HEADLESS-2", 1280, 800, 15, 2560, 0);
    EXPECT_EQ(layout, "HEADLESS-2,1280x800@15,2560x0,1");
    // The generated layout is only the value, so the keyword is put in front here to make a full
    // configuration line.
    const std::string line = "monitor=" + layout;
    // The name is compared without the white space around it and may end at the line's end instead
    // of a comma. Indentation before the keyword is accepted, but "monitor = " is not recognised,
    // so that line stays and a new one is appended.
    const Case cases[] = {
        { "white space around the name", "monitor=HEADLESS-2 ,1920x1080@60,0x0,1\n", "monitor=HEADLESS-2,1280x800@15,2560x0,1\n" },
        { "spaces around the equals sign do not match", "monitor = HEADLESS-2,preferred,auto,1\n",
            "monitor = HEADLESS-2,preferred,auto,1\n# torvaline: extra monitor\nmonitor=HEADLESS-2,1280x800@15,2560x0,1\n" },
        { "a line without a comma", "  monitor=HEADLESS-2\nmonitor=DP-1,preferred,auto,1\n",
            "monitor=HEADLESS-2,1280x800@15,2560x0,1\nmonitor=DP-1,preferred,auto,1\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rewrite_hyprland_config(c.before, "HEADLESS-2", line), c.after);
    }
}

TEST(CompositorConfig, NiriBlockEndsAtItsOwnBrace)
{
    const std::string block = niri_output_block("trv-deck", "1280x800@30", 1920, 0);
    EXPECT_EQ(block, "output \"trv-deck\" {\n    mode \"1280x800@30\"\n    scale 1.0\n    position x=1920 y=0\n}");
    // Braces inside strings and after // do not count, and nested ones must balance: in the first
    // case `x { y }` opens and closes within the block, so the next brace ends it. Text right
    // after the closing brace stays attached, as "}tail" shows. An unclosed block is kept as it is
    // and a whole new one follows.
    const Case cases[] = {
        { "braces in a string and a comment", "a {}\noutput \"trv-deck\" {\n    mode \"}{\" // }\n    x { y }\n}\nlast\n",
            "a {}\noutput \"trv-deck\" {\n    mode \"1280x800@30\"\n    scale 1.0\n    position x=1920 y=0\n}\nlast\n" },
        { "escaped quote in a string", "output \"trv-deck\" { name \"a\\\"}\" }tail",
            "output \"trv-deck\" {\n    mode \"1280x800@30\"\n    scale 1.0\n    position x=1920 y=0\n}tail" },
        { "no closing brace: appended after an empty line", "output \"trv-deck\" {\n  off",
            "output \"trv-deck\" {\n  off\n\noutput \"trv-deck\" {\n    mode \"1280x800@30\"\n    scale 1.0\n    position x=1920 y=0\n}\n" },
        { "no block", "input {}\n", "input {}\n\noutput \"trv-deck\" {\n    mode \"1280x800@30\"\n    scale 1.0\n    position x=1920 y=0\n}\n" },
        { "empty file", "", "output \"trv-deck\" {\n    mode \"1280x800@30\"\n    scale 1.0\n    position x=1920 y=0\n}\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rewrite_niri_config(c.before, "trv-deck", block), c.after);
    }
}

}  // namespace
}  // namespace trv
