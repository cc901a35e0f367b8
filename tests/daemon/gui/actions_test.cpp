// The settings switch "start with the system": the value is saved, autostart applied, and the toast
// follows the outcome, or the save's error when the file cannot be written.
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/window.hpp"
#include "state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace trv {
namespace {

class AutostartSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable belongs to the whole process and the tests overwrite it, so its value is
        // copied here and put back in TearDown. The optional keeps "unset" apart from an empty
        // value, which would have to be restored differently.
        if (const char* image = std::getenv("APPIMAGE"))
            saved_appimage = image;
        home.add_tool("systemctl", "exit 1\n");  // no user manager: the desktop entry alone
        DaemonConfig config;
        config.lang = "en";
        config.autostart = false;
        state = build_state(std::move(config), std::make_shared<EventLog>());
        app = build_gui_app(state, std::make_shared<WindowControl>());
    }
    void TearDown() override
    {
        if (saved_appimage)
            ::setenv("APPIMAGE", saved_appimage->c_str(), 1);
        else
            ::unsetenv("APPIMAGE");
    }

    bool saved_on() const
    {
        // A plain text search of the saved file, so it depends on the exact spelling and spacing
        // of the written line.
        return test::read_text(home.config() / "daemon.toml").find("autostart = true") != std::string::npos;
    }

    test::TempHome home;
    // Built from home, so it must stay declared after it: members are initialised in declaration
    // order.
    std::filesystem::path entry = home.root() / "config" / "autostart" / "trv-daemon.desktop";
    std::optional<std::string> saved_appimage;
    std::shared_ptr<SharedState> state;
    std::unique_ptr<GuiApp> app;
};

TEST_F(AutostartSwitchTest, ToastFollowsTheOutcome)
{
    struct Case {
        const char* label;
        const char* appimage;
        bool enabled;
        const char* toast;
        bool success;
        bool entry;
    };
    const Case cases[] = {
        { "on", "/opt/trv/trv.AppImage", true, "autostart is on", true, true },
        { "off", "/opt/trv/trv.AppImage", false, "autostart is off", true, false },
        { "development build", "/src/trv/target/debug/trv-daemon", true,
            "debug build: nothing written; run the installed daemon or the AppImage", false, false },
    };
    // The cases share one window record and one folder, so their order matters. "off" has to
    // remove the entry that "on" created, and the development build then starts without one, which
    // makes a missing entry proof that nothing was written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ::setenv("APPIMAGE", c.appimage, 1);
        set_autostart(*app, c.enabled);
        ASSERT_TRUE(app->toast);
        EXPECT_EQ(app->toast->message, c.toast);
        EXPECT_EQ(app->toast->success, c.success);
        EXPECT_EQ(std::filesystem::exists(entry), c.entry);
        // Compared with the requested value, not with success: the development build reports
        // failure and leaves no entry, yet the file must still say true.
        EXPECT_EQ(saved_on(), c.enabled) << "a skipped autostart stays on in the configuration";
    }
}

TEST_F(AutostartSwitchTest, AFailedSaveKeepsItsToastButAutostartIsApplied)
{
    ::setenv("APPIMAGE", "/opt/trv/trv.AppImage", 1);
    // The file has to go first, because a directory cannot be created over an existing file of the
    // same name.
    std::filesystem::remove(home.config() / "daemon.toml");
    std::filesystem::create_directories(home.config() / "daemon.toml");  // the write fails, even as root
    set_autostart(*app, true);
    ASSERT_TRUE(app->toast);
    // Only the prefix is compared, as the rest of the message carries the cause of the failure.
    EXPECT_TRUE(app->toast->message.starts_with("не удалось сохранить: ")) << app->toast->message;
    EXPECT_FALSE(app->toast->success);
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(config_snapshot(*state->config).autostart) << "the running configuration keeps the new value";
}

}  // namespace
}  // namespace trv
