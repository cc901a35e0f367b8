/*
 * Checks that placing an extra output runs the right commands for each desktop, changes its
 * configuration file, and that stopping undoes this. Fake tools answer the queries with fixed
 * JSON, and their recorded calls show what was asked of the desktop. The monitor part carries the
 * state between the two steps: the layout leaves the output to switch off and the file's backup
 * there, and monitor_stop uses them. Other tests cover refused names, linked files, an output that
 * stays off and a missing tool.
 */
#include "monitor/layout.hpp"
#include "monitor/monitor.hpp"
#include "desktop_env.hpp"
#include "../desktop_tools.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

// Two outputs: the real one at the origin and the virtual one the layout places right of it.
const std::string k_sway_json = R"([{"name":"HEADLESS-1","active":true,"rect":{"x":0,"y":0,"width":1920,"height":1080}},)"
                                R"({"name":"HEADLESS-2","active":true,"rect":{"x":1920,"y":0,"width":1280,"height":800}}])";
const std::string k_hypr_json = R"([{"name":"DP-1","width":2560,"height":1440,"x":0,"y":0,"focused":true},)"
                                R"({"name":"HEADLESS-2","width":1280,"height":800,"x":2560,"y":0}])";
const std::string k_kde_json = R"({"outputs":[{"name":"DP-1","primary":true,"geometry":{"x":0,"y":0,"width":1920,"height":1080}},)"
                               R"({"name":"Virtual-1","geometry":{"x":1920,"y":0,"width":1280,"height":800}}]})";
// niri lists trv-deck as on only after its second "on" command: the layout runs its second pass.
std::string niri_script(const std::filesystem::path& dir)
{
    // Every call is a new process, so progress is kept in files: the first "on" creates on1 and
    // the second on2. Until on2 exists trv-deck is listed with width 0, which counts as off.
    std::string d = dir.string();
    return "if [ \"$1 $2\" = 'msg --json' ]; then\n"
           "  if [ -f '" + d + "/on2' ]; then w=1280; else w=0; fi\n"
           "  printf '{\"DP-1\":{\"logical\":{\"x\":0,\"y\":0,\"width\":1920,\"height\":1080}},"
           "\"trv-deck\":{\"logical\":{\"x\":1920,\"y\":0,\"width\":%s,\"height\":800}}}' $w\n"
           "elif [ \"$4\" = on ]; then\n"
           "  if [ -f '" + d + "/on1' ]; then : > '" + d + "/on2'; else : > '" + d + "/on1'; fi\n"
           "fi";
}

std::string printing(const std::string& when, const std::string& json)
{
    // Any other argument line prints nothing and still succeeds, so the commands that change the
    // layout pass. Both texts are placed inside single quotes and must not contain one themselves.
    return "if [ \"$*\" = '" + when + "' ]; then printf '%s' '" + json + "'; fi";
}

struct DesktopCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::string tool;  // the desktop's fake tool
    int32_t x;         // where the output is placed
    std::string output;
    // With a value, the stop must also remove the output after switching it off; without one it
    // only switches it off.
    std::optional<std::string> created;
    std::string config;  // under XDG_CONFIG_HOME; empty: none
    std::vector<std::string> layout_calls;
    std::vector<std::string> stop_calls;
    std::string written;     // the file after the layout
    bool restored;           // the stop writes the old bytes back
};

TEST(OutputLayout, EachDesktopPlacesSwitchesOffAndRestores)
{
    const std::string old_text = "# mine\nbindsym x\n";
    // The sway and niri commands use at least 30 Hz, while Hyprland and KDE get the requested 15.
    // The four niri commands appear twice because the output is still listed as off after the
    // first pass. Hyprland's file keeps the added line after the stop, and KDE has no file at all.
    const DesktopCase cases[] = {
        { "sway", { { "SWAYSOCK", "/nonexistent" } }, "swaymsg", 1920, "HEADLESS-2", std::nullopt, "sway/config",
            { "swaymsg output HEADLESS-2 mode 1280x800@30Hz position 1920 0 scale 1" }, { "swaymsg output HEADLESS-2 disable" },
            old_text + "# torvaline: extra monitor\noutput HEADLESS-2 mode 1280x800@30Hz position 1920 0 scale 1\n", true },
        { "hyprland", { { "HYPRLAND_INSTANCE_SIGNATURE", "x" } }, "hyprctl", 2560, "HEADLESS-2", "HEADLESS-2", "hypr/hyprland.conf",
            { "hyprctl keyword monitor HEADLESS-2,1280x800@15,2560x0,1" },
            { "hyprctl keyword monitor HEADLESS-2,disable", "hyprctl output remove HEADLESS-2" },
            old_text + "# torvaline: extra monitor\nmonitor=HEADLESS-2,1280x800@15,2560x0,1\n", false },
        { "niri", { { "NIRI_SOCKET", "" } }, "niri", 1920, "trv-deck", "trv-deck", "niri/config.kdl",
            { "niri msg output trv-deck on", "niri msg output trv-deck custom-mode 1280x800@30", "niri msg output trv-deck scale 1.0",
                "niri msg output trv-deck position set 1920 0", "niri msg output trv-deck on",
                "niri msg output trv-deck custom-mode 1280x800@30", "niri msg output trv-deck scale 1.0",
                "niri msg output trv-deck position set 1920 0" },
            { "niri msg output trv-deck off", "niri msg remove-virtual-output trv-deck" },
            old_text + "\noutput \"trv-deck\" {\n    mode \"1280x800@30\"\n    scale 1.0\n    position x=1920 y=0\n}\n", true },
        { "kde", { { "XDG_CURRENT_DESKTOP", "KDE" } }, "kscreen-doctor", 1920, "Virtual-1", std::nullopt, "",
            { "kscreen-doctor output.Virtual-1.enable output.Virtual-1.mode.1280x800@15 output.Virtual-1.position.1920,0 output.Virtual-1.scale.1" },
            { "kscreen-doctor output.Virtual-1.disable" }, "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::DesktopEnv desktop(c.env);
        const std::map<std::string, std::string> scripts = {
            { "swaymsg", printing("-t get_outputs -r", k_sway_json) },
            { "hyprctl", printing("-j monitors", k_hypr_json) },
            { "kscreen-doctor", printing("-j", k_kde_json) },
            { "niri", niri_script(home.root()) },
        };
        test::FakeTools tools(home, { { c.tool, scripts.at(c.tool) } });
        // With an empty name this is the configuration folder itself, hence the check before each
        // use as a file.
        auto config = home.root() / "config" / c.config;
        if (!c.config.empty())
            test::write_text(config, old_text);
        auto part = make_monitor_part(std::make_shared<EventLog>(home.data() / "daemon.log"));
        // Building the part may already run tools to detect the desktop; those calls must not be
        // counted as the layout's.
        tools.clear_calls();

        LayoutRequest request { .compositor = part->state.compositor, .output = c.output, .created_output = c.created };
        auto placed = apply_output_layout(*part, request);
        ASSERT_TRUE(placed.ok()) << placed.error();
        // Success alone is not enough: the optional is empty when the layout was skipped, as in
        // mirror mode.
        ASSERT_TRUE(placed->has_value());
        EXPECT_EQ(**placed, (OutputGeometry { c.x, 0, 1280, 800 }));
        std::vector<std::string> layout_calls;
        // Queries are left out, so the comparison covers only commands that change something and
        // does not depend on how often the state is read.
        for (const auto& call : tools.calls()) {
            if (call.find("get_outputs") == std::string::npos && call.find("-j") == std::string::npos
                && call.find("--json") == std::string::npos && call.find("--help") == std::string::npos && call.find("version") == std::string::npos)
                layout_calls.push_back(call);
        }
        EXPECT_EQ(layout_calls, c.layout_calls);
        if (!c.config.empty()) {
            EXPECT_EQ(test::read_text(config), c.written);
        }
        EXPECT_EQ(part->state.output_to_disable, c.output);

        // Set by hand, since no output is really created in this test; the stop takes the output
        // to remove from here.
        part->state.created_output = c.created;
        tools.clear_calls();
        monitor_stop(*part);
        // Compared without a filter: the stop may run no queries, and must switch the output off
        // before removing it.
        EXPECT_EQ(tools.calls(), c.stop_calls);
        if (!c.config.empty()) {
            EXPECT_EQ(test::read_text(config), c.restored ? old_text : c.written);
        }
        // The backup is gone even where the old text was not written back, so a later stop cannot
        // overwrite the file with it.
        EXPECT_FALSE(part->state.config_backup.has_value());
    }
}

TEST(OutputLayout, SwayFileIsFollowedThroughItsLinkAndNeverCreated)
{
    test::TempHome home;
    test::DesktopEnv desktop(std::map<std::string, std::string> { { "SWAYSOCK", "/nonexistent" } });
    test::FakeTools tools(home, { { "swaymsg", printing("-t get_outputs -r", k_sway_json) } });
    auto part = make_monitor_part(std::make_shared<EventLog>(home.data() / "daemon.log"));
    LayoutRequest request { .compositor = "sway", .output = "HEADLESS-2" };

    // No file: the live command still runs, nothing is written and the stop has nothing to restore.
    ASSERT_TRUE(apply_output_layout(*part, request).ok());
    EXPECT_FALSE(std::filesystem::exists(home.root() / "config" / "sway"));
    EXPECT_FALSE(part->state.config_backup.has_value());
    // A missing file does not fail the layout, it only leaves a warning as the newest log entry.
    auto warnings = part->log->tail(5);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back().level, "warn");
    EXPECT_TRUE(warnings.back().message.starts_with("не удалось применить раскладку монитора: ")) << warnings.back().message;
    monitor_stop(*part);

    // A dotfiles link stays a link; the change and the restore land in its target, byte for byte.
    auto target = home.root() / "dotfiles" / "sway";
    // Rewriting turns CRLF into LF, so the original can only come back from the saved bytes, not
    // by taking the added line out again. The bytes that are not valid UTF-8 must survive as well.
    std::string bytes = "bindsym x\r\n\xff\xfe not utf-8\n";
    test::write_text(target, bytes);
    auto link = home.root() / "config" / "sway" / "config";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(apply_output_layout(*part, request).ok());
    // Replacing the path itself with a new file would have turned the link into a plain file and
    // left the target unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(test::read_text(target).find("output HEADLESS-2 mode"), std::string::npos);
    monitor_stop(*part);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::read_text(target), bytes);
}

TEST(OutputLayout, RefusedNamesRunNothing)
{
    test::TempHome home;
    test::DesktopEnv desktop(std::map<std::string, std::string> { { "SWAYSOCK", "/nonexistent" } });
    test::FakeTools tools(home, { { "swaymsg", "" } });
    auto part = make_monitor_part(std::make_shared<EventLog>(home.data() / "daemon.log"));
    tools.clear_calls();
    // Each name would change the meaning of a command or file: a semicolon or line break starts
    // another command, a comma separates fields in Hyprland's line, and a leading dash reads as an
    // option.
    for (std::string name : { "x;exec touch /tmp/p", "a,b", "-h", "HEADLESS\nexec_always x" }) {
        SCOPED_TRACE(name);
        auto placed = apply_output_layout(*part, { .compositor = "sway", .output = name });
        ASSERT_FALSE(placed.ok());
        EXPECT_EQ(placed.error(), invalid_output_name_text(name));
    }
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(home.root() / "config" / "sway"));
}

TEST(OutputLayout, AnOutputThatStaysOffFailsTheStep)
{
    test::TempHome home;
    test::DesktopEnv desktop(std::map<std::string, std::string> { { "SWAYSOCK", "/nonexistent" } });
    // HEADLESS-2 is missing from the listing altogether, which is reported in the same way as an
    // output that is off.
    test::FakeTools tools(home, { { "swaymsg", printing("-t get_outputs -r", R"([{"name":"HEADLESS-1","active":true}])") } });
    auto part = make_monitor_part(std::make_shared<EventLog>(home.data() / "daemon.log"));
    auto placed = apply_output_layout(*part, { .compositor = "sway", .output = "HEADLESS-2" });
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error(), "выход HEADLESS-2 остался выключенным");
    // Mirror mode succeeds without a geometry under the same listing, so it does not wait for the
    // output to appear.
    auto skipped = apply_output_layout(*part, { .compositor = "sway", .mode = MonitorMode::Mirror, .output = "HEADLESS-2" });
    ASSERT_TRUE(skipped.ok());
    EXPECT_FALSE(skipped->has_value());
}

TEST(OutputLayout, TeardownWithoutTheToolStillRestores)
{
    test::TempHome home;
    test::FakeTools tools(home);
    auto file = home.root() / "kdefile";
    test::write_text(file, "new");
    EventLog log(home.data() / "daemon.log");
    // The state is handed over directly, without a layout before it. No kscreen-doctor was added,
    // and the file must be restored even though the output could not be switched off.
    teardown_outputs({ .compositor = "kde", .output_to_disable = "Virtual-1", .config_backup = ConfigBackup { file, "old" } }, log);
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_EQ(test::read_text(file), "old");
}

TEST(OutputLayout, FormatModeRaisesTheRate)
{
    // Rates below 30 are raised to 30 and higher ones are kept, which is why a request for 15
    // shows up as 30 in the sway and niri cases.
    EXPECT_EQ(format_mode(1280, 800, 15), "1280x800@30");
    EXPECT_EQ(format_mode(1920, 1080, 60), "1920x1080@60");
}

}  // namespace
}  // namespace trv
