/*
 * Checks the texts that start the daemon at login: a desktop entry, a systemd unit, and lines for
 * the Hyprland and niri configs. One table of awkward paths drives the exact comparisons and also
 * the checks by real system tools, which are skipped where the tool is not installed. The
 * remaining tests treat a config file as text and require that inserting a block and stripping it
 * gives the original back byte for byte.
 */
#include "autostart/lib/autostart_text.hpp"
#include "trv/process.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace trv {
namespace {

struct QuotingCase {
    const char* label;
    std::string path;
    std::string exec;                      // the entry's Exec= value before " --hidden"
    std::optional<std::string> exec_start;  // the unit's ExecStart= value; none: no unit
    std::string hyprland;                  // after "exec-once = "
    std::string niri;                      // the KDL string
};

// In the entry a dollar or double quote needs a backslash for the quoting, and that backslash is
// doubled by the file format's own string escaping; a literal backslash therefore becomes four.
// Percent is doubled for the entry and the unit, where it starts a field code or specifier.
// Hyprland gets shell quoting, with "#" doubled against its comments, and niri's string is quoted
// even for a plain path.
const QuotingCase k_quoting[] = {
    { "plain", "/opt/trv/trv-daemon", "/opt/trv/trv-daemon", "/opt/trv/trv-daemon", "/opt/trv/trv-daemon", R"("/opt/trv/trv-daemon")" },
    { "space", "/opt/my app/trv", R"("/opt/my app/trv")", R"("/opt/my app/trv")", "'/opt/my app/trv'", R"("/opt/my app/trv")" },
    { "dollar", "/opt/a$b/trv", R"("/opt/a\\$b/trv")", R"("/opt/a$b/trv")", "'/opt/a$b/trv'", R"("/opt/a$b/trv")" },
    { "percent and dollar", "/opt/100% $x/trv.AppImage", R"("/opt/100%% \\$x/trv.AppImage")", R"("/opt/100%% $x/trv.AppImage")",
        "'/opt/100% $x/trv.AppImage'", R"("/opt/100% $x/trv.AppImage")" },
    { "percent", "/opt/100%/trv", R"("/opt/100%%/trv")", R"("/opt/100%%/trv")", "'/opt/100%/trv'", R"("/opt/100%/trv")" },
    { "double quote", "/opt/a\"b/trv", R"("/opt/a\\"b/trv")", std::nullopt, "'/opt/a\"b/trv'", R"("/opt/a\"b/trv")" },
    { "single quote", "/opt/it's/trv", R"("/opt/it's/trv")", std::nullopt, R"('/opt/it'\''s/trv')", R"("/opt/it's/trv")" },
    { "backslash", "/opt/a\\b/trv", R"("/opt/a\\\\b/trv")", std::nullopt, R"('/opt/a\b/trv')", R"("/opt/a\\b/trv")" },
    { "hash", "/opt/#1/trv", R"("/opt/#1/trv")", R"("/opt/#1/trv")", "'/opt/##1/trv'", R"("/opt/#1/trv")" },
};

TEST(AutostartText, EachConsumerGetsThePathQuotedItsOwnWay)
{
    for (const auto& c : k_quoting) {
        SCOPED_TRACE(c.label);
        // The leading line break in the search ties the key to the start of a line, and the text
        // after the path shows that nothing else slipped in.
        EXPECT_NE(autostart_entry_text(c.path).find("\nExec=" + c.exec + " --hidden\n"), std::string::npos);
        auto unit = systemd_unit_text(c.path);
        // Quotes and backslashes give no unit at all instead of one with doubtful quoting.
        ASSERT_EQ(unit.has_value(), c.exec_start.has_value());
        if (unit) {
            EXPECT_NE(unit->find("\nExecStart=" + *c.exec_start + " --hidden\n"), std::string::npos);
        }
        EXPECT_EQ(hyprland_autostart_line(c.path), "exec-once = " + c.hyprland + " --hidden");
        EXPECT_EQ(niri_autostart_line(c.path), "spawn-at-startup " + c.niri + " \"--hidden\"");
    }
    EXPECT_TRUE(has_control_characters("/opt/a\nb"));
    // The bytes of "ä" in UTF-8 are above 0x7F and negative where char is signed, so a plain "less
    // than space" test would wrongly report them.
    EXPECT_FALSE(has_control_characters("/opt/ä b"));
}

TEST(AutostartText, EntryAndUnitOfAPlainPath)
{
    EXPECT_EQ(autostart_entry_text("/usr/bin/trv-daemon"),
        "[Desktop Entry]\nType=Application\nName=torvaline daemon\nComment=torvaline daemon in the background\n"
        "Exec=/usr/bin/trv-daemon --hidden\nTerminal=false\nX-GNOME-Autostart-enabled=true\nX-torvaline-autostart=1\n");
    EXPECT_EQ(systemd_unit_text("/usr/bin/trv-daemon"),
        "[Unit]\nDescription=torvaline daemon\nDocumentation=https://code.torvaline.org/torvaline/torvaline\n"
        "PartOf=graphical-session.target\nAfter=graphical-session.target\n\n[Service]\nType=simple\n"
        "ExecStart=/usr/bin/trv-daemon --hidden\nRestart=on-failure\nRestartSec=2\nEnvironment=TRV_BACKTRACE=full\n\n"
        "[Install]\nWantedBy=graphical-session.target\n");
}

// desktop-file-validate is the reference reader of entries; every quoted form must pass it.
TEST(AutostartText, EntriesPassTheDesktopFileValidator)
{
    if (::access("/usr/bin/desktop-file-validate", X_OK) != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed";
    // The process id keeps test processes running at the same time out of each other's folder.
    auto folder = std::filesystem::temp_directory_path() / ("trv-entry-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& c : k_quoting) {
        SCOPED_TRACE(c.label);
        auto file = folder / "trv-daemon.desktop";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the validator reads it.
        std::ofstream(file) << autostart_entry_text(c.path);
        // Both output streams go to a file, so that a failure can show the validator's own words.
        std::string command = "desktop-file-validate '" + file.string() + "' > '" + (folder / "out").string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << std::ifstream(folder / "out").rdbuf();
    }
    std::filesystem::remove_all(folder);
}

// systemd-analyze reads a unit as the user manager would and names a program it cannot find.
TEST(AutostartText, UnitsPassSystemdVerification)
{
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    test::TempHome home;
    for (const auto& c : k_quoting) {
        if (!c.exec_start)
            continue;
        SCOPED_TRACE(c.label);
        // The strings are joined by hand because c.path is absolute, and the path operator "/"
        // would drop the home's root and point at the real /opt.
        std::filesystem::path program = home.root().string() + c.path;
        std::filesystem::create_directories(program.parent_path());
        // The verification also looks for the program, so an executable file has to exist at the
        // awkward path itself.
        test::write_text(program, "#!/bin/sh\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        auto unit = systemd_unit_text(program.string());
        ASSERT_TRUE(unit.has_value());
        auto file = home.root() / "trv-daemon.service";
        test::write_text(file, *unit);
        // A run that could not be made is reported by run.ok(), apart from the exit code and the
        // timeout, so a complaint about the unit is not confused with a tool that never ran.
        auto run = run_process({ .program = "systemd-analyze", .args = { "--user", "verify", file.string() }, .deadline = std::chrono::seconds(60) });
        ASSERT_TRUE(run.ok()) << run.error();
        EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
        EXPECT_FALSE(run->timed_out);
    }
}

// The niri block goes to the top of the file and ends with a blank line that belongs to it. The
// Hyprland block goes to the end and has no final break here, because that depends on the file it
// is added to.
const std::string k_niri_block = "// torvaline: daemon autostart\nspawn-at-startup \"/p\" \"--hidden\"\n\n";
const std::string k_hypr_block = "# torvaline: daemon autostart\nexec-once = /p --hidden";

TEST(AutostartText, InsertingThenStrippingGivesTheUsersFileBack)
{
    struct Case {
        const char* label;
        bool niri;
        std::string original;
        std::string inserted;
    };
    // Whether the Hyprland block ends in a break follows the original: "a=1" gives "a=1", a break
    // and the block with none after it. That is how stripping can tell which break to take away.
    // The byte 0xFF is not valid UTF-8 and must pass through unchanged.
    const Case cases[] = {
        { "niri", true, "layout {\n}\n", k_niri_block + "layout {\n}\n" },
        { "niri, leading blank lines", true, "\n\ninput {}\n", k_niri_block + "\n\ninput {}\n" },
        { "niri, empty file", true, "", k_niri_block },
        { "hyprland", false, "monitor=,preferred\n", "monitor=,preferred\n" + k_hypr_block + "\n" },
        { "hyprland, no final line break", false, "a=1", "a=1\n" + k_hypr_block },
        { "hyprland, CRLF and non-UTF-8", false, "a=\xff\r\nb=2\r\n", "a=\xff\r\nb=2\r\n# torvaline: daemon autostart\r\nexec-once = /p --hidden\r\n" },
        { "hyprland, ends in a blank line", false, "a=1\n\n", "a=1\n\n" + k_hypr_block + "\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto insert = [&](std::string_view text) { return c.niri ? insert_niri_autostart(text, "/p") : insert_hyprland_autostart(text, "/p"); };
        std::string inserted = insert(c.original);
        EXPECT_EQ(inserted, c.inserted);
        EXPECT_EQ(strip_autostart_lines(inserted), c.original);
        // No value means there was nothing to strip, which differs from a value that is an empty
        // file.
        EXPECT_EQ(strip_autostart_lines(c.original), std::nullopt);
        // Enabling again replaces the block instead of adding a second one.
        EXPECT_EQ(insert(*strip_autostart_lines(inserted)), inserted);
    }
}

TEST(AutostartText, StrippingFindsMovedBlocksAndOlderLines)
{
    // The line after the marker goes even though a blank line separates them and its command does
    // not name the daemon; the blank line goes too.
    EXPECT_EQ(strip_autostart_lines("a\n# torvaline: daemon autostart\n\nexec-once = x --hidden\nb\n"), "a\nb\n");
    // Without a marker a line is recognised by the program it starts, even when indented. The line
    // for waybar stays, although it uses the same keyword.
    EXPECT_EQ(strip_autostart_lines("  exec-once = /usr/bin/trv-daemon --hidden\nexec-once = waybar\n"), "exec-once = waybar\n");
    EXPECT_EQ(strip_autostart_lines("spawn-at-startup \"/opt/torvaline.AppImage\"\nspawn-at-startup \"waybar\"\n"), "spawn-at-startup \"waybar\"\n");
    // A block that ends the file without a line break takes the break before it.
    EXPECT_EQ(strip_autostart_lines("x\n// torvaline: daemon autostart"), "x");
    // A trailing comment is no marker, so the line is left alone and no change is reported.
    EXPECT_EQ(strip_autostart_lines("exec-once = waybar # not ours\n"), std::nullopt);
}

}  // namespace
}  // namespace trv
