// The components page without a window: ticked rows, starting the job from the window (the password
// reaches sudo and leaves the field; a running job refuses), the badge and the log lines.
#include "gui/app.hpp"
#include "gui/window.hpp"
#include "install/page/install_model.hpp"
#include "state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace trv {
namespace {

using namespace std::chrono_literals;

// The app is declared after the state it is built on, so it is destroyed first.
class InstallPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tools have to exist before build_gui_app, because the component list is already
        // filled when the app has been built.
        home.add_tool("grim", "exit 0\n");
        // apt-get refuses without root, so the job goes through sudo, which records its input.
        home.add_tool("apt-get", "echo 'E: needs root' >&2\nexit 100\n");
        // Records its arguments and everything on standard input, byte by byte, and succeeds
        // without running apt-get.
        home.add_tool("sudo", "{ echo \"sudo $*\"; printf 'stdin %s\\n' \"$(cat | od -An -c | tr -s ' ')\"; } >> '"
                + record.string() + "'\n");
        DaemonConfig config;
        // Fixes the language, on which the name of the job started from the window depends.
        config.lang = "en";
        state = build_state(std::move(config), std::make_shared<EventLog>());
        app = build_gui_app(state, std::make_shared<WindowControl>());
    }

    // Polls for about 20 s (1000 rounds of 20 ms) and returns a copy of the finished job, or an
    // empty one after reporting a failure.
    InstallJob finished_job()
    {
        for (int i = 0; i < 1000; ++i) {
            auto job = install_job_snapshot(*state->install);
            if (job && !job->running)
                return *job;
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "the job did not finish";
        return {};
    }

    test::TempHome home;
    // Initialised from home, so it has to be declared after it.
    std::filesystem::path record = home.root() / "record";
    std::shared_ptr<SharedState> state;
    std::unique_ptr<GuiApp> app;
};

TEST_F(InstallPageTest, MissingComponentsStartTickedAndRefreshKeepsTheChoice)
{
    ASSERT_EQ(app->pages.install.components.size(), 7u);
    for (const ComponentInfo& component : app->pages.install.components) {
        SCOPED_TRACE(component.id);
        // What is missing starts ticked, what is installed does not.
        EXPECT_EQ(app->pages.install.selected.count(component.id), component.installed ? 0u : 1u);
    }
    EXPECT_EQ(app->pages.install.selected.count("grim"), 0u) << "grim is on PATH";

    // Both choices go against the defaults. Unticking viiper a second time must change nothing.
    set_component_ticked(*app, "grim", true);
    set_component_ticked(*app, "viiper", false);
    set_component_ticked(*app, "viiper", false);
    std::set<std::string> chosen = app->pages.install.selected;
    refresh_components(*app);
    EXPECT_EQ(app->pages.install.components.size(), 7u);
    // The refresh detects the components anew but must not bring the default ticks back, so grim
    // stays ticked though it is installed.
    EXPECT_EQ(app->pages.install.selected, chosen);
    EXPECT_EQ(chosen.count("grim"), 1u);
    EXPECT_EQ(chosen.count("viiper"), 0u);
}

TEST_F(InstallPageTest, StartHandsThePasswordToSudoAndClearsTheField)
{
    // Replaces the detected list, so the outcome does not depend on the machine. ffmpeg is listed
    // but not ticked and must not show up in the command.
    app->pages.install.components = { { .id = "grim", .name = "grim" }, { .id = "ffmpeg", .name = "ffmpeg" }, { .id = "wtype", .name = "wtype" } };
    app->pages.install.selected = { "wtype", "grim" };
    app->pages.install.password.text = "pw";
    ASSERT_TRUE(start_selected_install(*app));
    // The field is emptied as soon as the job has been accepted, not when it ends.
    EXPECT_TRUE(app->pages.install.password.text.empty());

    InstallJob job = finished_job();
    // The name follows the window's language, while the done text comes from the installer and
    // stays Russian.
    EXPECT_EQ(job.name, "installation");
    EXPECT_EQ(job.done, "Установка завершена") << job.error.value_or("");
    EXPECT_EQ(test::read_text(record), "sudo -S -p  apt-get install -y grim wtype\nstdin  p w \\n\n")
        << "list order, and the password on standard input only";
}

TEST_F(InstallPageTest, ARunningJobRefusesAndKeepsThePassword)
{
    {
        // The block gives the lock back before the calls below, which work on the same job slot.
        std::lock_guard lock(state->install->mutex);
        state->install->job = InstallJob { .name = std::string(k_install_api_job_name), .id = 7, .running = true };
    }
    app->pages.install.password.text = "pw";
    EXPECT_FALSE(start_selected_install(*app));
    // After a refusal the password stays, so the user can try again without typing it anew.
    EXPECT_EQ(app->pages.install.password.text, "pw");
    auto job = install_job_snapshot(*state->install);
    ASSERT_TRUE(job);
    // The refused start must leave the running job in the slot as it was.
    EXPECT_EQ(job->id, 7u);
    EXPECT_EQ(job->name, k_install_api_job_name);
    EXPECT_EQ(install_badge(job), InstallBadge::Running) << "an API job shows as running";
}

TEST(InstallPageView, BadgeAndLogLines)
{
    EXPECT_EQ(install_badge(std::nullopt), InstallBadge::None);
    EXPECT_EQ(install_badge(InstallJob { .done = "Готово" }), InstallBadge::Done);
    EXPECT_EQ(install_badge(InstallJob { .error = "пакеты: x" }), InstallBadge::None) << "no badge after a failure";

    struct Case {
        const char* line;
        Language lang;
        const char* text;
        bool error;
    };
    // A line counts as an error when it starts with exactly "error: ", in lower case and with the
    // space. In Russian just this prefix is translated and the rest stays as it is; near misses
    // are shown unchanged.
    const Case cases[] = {
        { "error: VIIPER: нет сети", Language::Russian, "ошибка: VIIPER: нет сети", true },
        { "error: x", Language::English, "error: x", true },
        { "error:x", Language::English, "error:x", false },
        { "Error: x", Language::Russian, "Error: x", false },
        { "  error: x", Language::Russian, "  error: x", false },
        { "$ apt-get install -y grim", Language::Russian, "$ apt-get install -y grim", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        InstallLogLine shown = install_log_line(c.line, c.lang);
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.error, c.error);
    }
}

}  // namespace
}  // namespace trv
