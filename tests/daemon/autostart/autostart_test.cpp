/*
 * Runs the whole switching of autostart on and off inside a temporary home, with a shell script in
 * place of systemctl. The daemon's path is taken from APPIMAGE, and the tests steer the script
 * through marker files. They then compare the desktop entry, the systemd unit, the compositor
 * files, the recorded systemctl calls and the log. Calls build on the state left by earlier ones
 * in the same test, so their order matters.
 */
#include "test_support.hpp"

#include "autostart/autostart.hpp"
#include "trv/event_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace trv;

namespace {

// A fake systemctl that records each run; "show-environment" succeeds only when the file "manager"
// exists, "is-enabled" prints the content of the file "enabled".
struct AutostartFixture : testing::Test {
    trv::test::TempHome home;
    // Members are initialised in declaration order, so the home must stay above the log and the
    // paths, which are built from its root.
    EventLog log { home.root() / "events.log" };
    std::filesystem::path runs = home.root() / "systemctl-runs";
    std::filesystem::path entry = home.root() / "config" / "autostart" / "trv-daemon.desktop";
    // The unit lies under ".config", while the entry and the compositor files lie under "config";
    // the two places are not interchangeable here.
    std::filesystem::path unit = home.root() / ".config" / "systemd" / "user" / "trv-daemon.service";
    std::filesystem::path niri = home.root() / "config" / "niri" / "config.kdl";
    std::filesystem::path hypr = home.root() / "config" / "hypr" / "hyprland.conf";
    std::optional<std::string> saved_appimage;

    void SetUp() override
    {
        // The value is copied into a string because the setenv below may invalidate the pointer.
        // If the variable was not set, the optional stays empty and TearDown unsets it again.
        if (const char* image = std::getenv("APPIMAGE"))
            saved_appimage = image;
        ::setenv("APPIMAGE", "/opt/Tor valine/trv.AppImage", 1);
        std::string root = home.root().string();
        // The script looks at its second argument because the first is "--user". Verbs without a
        // branch, such as daemon-reload and disable, are recorded and succeed.
        home.add_tool("systemctl",
            "echo \"$*\" >> '" + runs.string() + "'\n"
            "case \"$2\" in\n"
            "  show-environment) [ -e '" + root + "/manager' ] ;;\n"
            "  is-enabled) cat '" + root + "/enabled' 2>/dev/null ;;\n"
            "  enable) [ ! -e '" + root + "/enable-fails' ] || { echo 'Failed to enable unit' >&2; exit 1; } ;;\n"
            "esac\n");
    }
    void TearDown() override
    {
        if (saved_appimage)
            ::setenv("APPIMAGE", saved_appimage->c_str(), 1);
        else
            ::unsetenv("APPIMAGE");
    }

    // Returns the calls made since the last take and deletes the record, so each check sees just
    // its own step. No file means no calls, given as empty text.
    std::string take_runs()
    {
        std::string text = std::filesystem::exists(runs) ? trv::test::read_text(runs) : "";
        std::filesystem::remove(runs);
        return text;
    }
    // Joins level and text, oldest entry first, so that front() is the first message and back()
    // the latest.
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (const auto& entry : log.tail(100))
            out.push_back(entry.level + " " + entry.message);
        return out;
    }
};

TEST_F(AutostartFixture, OnAndOffWithAUserManager)
{
    trv::test::write_text(home.root() / "manager", "");
    // The CRLF breaks must be taken over by the inserted block, or the file would end up with
    // mixed line ends.
    const std::string niri_text = "input {\r\n}\r\n";
    // Hyprland's file is a symlink into a dotfiles folder, with its own mode.
    auto dotfile = home.root() / "dotfiles" / "hyprland.conf";
    // Without a final line break, the block must bring its own break before it and must not leave
    // one after it.
    const std::string hypr_text = "monitor=,preferred,auto,1";
    trv::test::write_text(dotfile, hypr_text);
    ::chmod(dotfile.c_str(), 0640);
    trv::test::write_text(niri, niri_text);
    std::filesystem::create_directories(hypr.parent_path());
    std::filesystem::create_symlink(dotfile, hypr);

    EXPECT_EQ(apply_autostart(true, log), AutostartOutcome::Enabled);
    EXPECT_NE(trv::test::read_text(entry).find("\nExec=\"/opt/Tor valine/trv.AppImage\" --hidden\n"), std::string::npos);
    EXPECT_NE(trv::test::read_text(unit).find("\nExecStart=\"/opt/Tor valine/trv.AppImage\" --hidden\n"), std::string::npos);
    // The manager is probed first. The reload comes before enabling, so that systemd knows the
    // newly written unit.
    EXPECT_EQ(take_runs(), "--user show-environment\n--user daemon-reload\n--user is-enabled trv-daemon.service\n--user enable trv-daemon.service\n");
    EXPECT_EQ(trv::test::read_text(niri),
        "// torvaline: daemon autostart\r\nspawn-at-startup \"/opt/Tor valine/trv.AppImage\" \"--hidden\"\r\n\r\n" + niri_text);
    EXPECT_EQ(trv::test::read_text(dotfile), hypr_text + "\n# torvaline: daemon autostart\nexec-once = '/opt/Tor valine/trv.AppImage' --hidden");
    // The change must go through the link into the dotfile; replacing the link with a regular file
    // would cut the user's dotfiles off. The target's mode has to survive as well.
    EXPECT_TRUE(std::filesystem::is_symlink(hypr));
    EXPECT_EQ(trv::test::file_mode(dotfile), 0640u);
    auto lines = messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info автозапуск: служба systemd --user trv-daemon включена"), lines.end());

    // Again: nothing changes, the unit is not reloaded, an enabled unit is not enabled twice.
    trv::test::write_text(home.root() / "enabled", "enabled\n");
    auto niri_before = trv::test::read_text(niri);
    EXPECT_EQ(apply_autostart(true, log), AutostartOutcome::Enabled);
    EXPECT_EQ(take_runs(), "--user show-environment\n--user is-enabled trv-daemon.service\n");
    EXPECT_EQ(trv::test::read_text(niri), niri_before);

    EXPECT_EQ(apply_autostart(false, log), AutostartOutcome::Disabled);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(std::filesystem::exists(unit));
    // A stop and disable by unit name comes first, and the reload afterwards makes the manager
    // forget the unit.
    EXPECT_EQ(take_runs(), "--user disable --now trv-daemon.service\n--user daemon-reload\n");
    EXPECT_EQ(trv::test::read_text(niri), niri_text);
    EXPECT_EQ(trv::test::read_text(dotfile), hypr_text);
    EXPECT_TRUE(std::filesystem::is_symlink(hypr));

    // Off again touches nothing at all.
    auto count = log.tail(1000).size();
    EXPECT_EQ(apply_autostart(false, log), AutostartOutcome::Disabled);
    EXPECT_EQ(take_runs(), "");
    // With no new log entry, a repeated switch-off is silent as well as without effect.
    EXPECT_EQ(log.tail(1000).size(), count);
}

TEST_F(AutostartFixture, WithoutAUserManagerOnlyTheEntryRemains)
{
    // A unit left from earlier must be removed when no manager answers. The failure marker below
    // has no effect in this first part, because enable is not reached.
    trv::test::write_text(unit, "stale");
    trv::test::write_text(home.root() / "enable-fails", "");
    EXPECT_EQ(apply_autostart(true, log), AutostartOutcome::Enabled);
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_FALSE(std::filesystem::exists(unit));
    EXPECT_FALSE(std::filesystem::exists(niri));  // compositor files are never created
    auto lines = messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "info автозапуск: systemd --user недоступен, служба убрана; работает запись автозапуска рабочего стола"),
        lines.end());

    trv::test::write_text(home.root() / "manager", "");
    // Now the manager answers but enabling fails. The outcome is still Enabled, and the failure
    // shows up as a warning that carries the tool's error text.
    EXPECT_EQ(apply_autostart(true, log), AutostartOutcome::Enabled);
    lines = messages();
    EXPECT_EQ(lines.back(), "warn автозапуск: systemctl --user enable: Failed to enable unit");
}

TEST_F(AutostartFixture, PathsThatCannotBeWritten)
{
    struct Case {
        const char* label;
        const char* appimage;
        AutostartOutcome outcome;
        bool entry;
    };
    // The first two paths are skipped altogether. The single quote rules out the unit alone, so
    // the desktop entry still makes the outcome Enabled.
    const Case cases[] = {
        { "development build", "/src/trv/target/debug/trv-daemon", AutostartOutcome::Skipped, false },
        { "control character", "/opt/a\nb/trv", AutostartOutcome::Skipped, false },
        { "quote: entry only, no unit", "/opt/it's/trv", AutostartOutcome::Enabled, true },
    };
    // With a manager present, a missing unit can be due to the path alone.
    trv::test::write_text(home.root() / "manager", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ::setenv("APPIMAGE", c.appimage, 1);
        EXPECT_EQ(apply_autostart(true, log), c.outcome);
        EXPECT_EQ(std::filesystem::exists(entry), c.entry);
        EXPECT_FALSE(std::filesystem::exists(unit));
        // Clears the entry so that the next case does not find this one's file.
        std::filesystem::remove(entry);
    }
    EXPECT_EQ(messages().front(),
        "info автозапуск: пропущен для отладочной сборки (запустите установленный демон или AppImage, чтобы включить его)");
}

}  // namespace
