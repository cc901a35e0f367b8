// The first-run wizard and the security page without a window: the step table, the password rule, the
// step marks, the configuration edits, and the button actions against a live configuration and file.
#include "gui/app.hpp"
#include "gui/pages/setup_flow.hpp"
#include "gui/pages/wizard_model.hpp"
#include "gui/window.hpp"
#include "monitor/monitor.hpp"
#include "monitor/page/screen_model.hpp"
#include "pairing/lib/auth.hpp"
#include "pairing/page/security_model.hpp"
#include "pairing/page/security_pause.hpp"
#include "pairing/pairing.hpp"
#include "state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace trv {
namespace {

using Control = WizardControl;
using Step = WizardStep;
using namespace std::string_literals;

// regex_match must cover the whole text, so a longer string that merely contains 48 lowercase hex
// digits is refused. The filler of 48 letters 'a' used below passes too, which is why the tests
// also compare a new token with it.
bool is_token(const std::string& text)
{
    return std::regex_match(text, std::regex("[0-9a-f]{48}"));
}

// An empty target means that the step does not react to the control. Done with Finish is
// different: it is accepted and stays on Done, so it must not come back empty. Skip works on the
// Viiper step and leads where Next does, while the password step refuses it.
TEST(WizardModel, EveryStepAndControl)
{
    struct Case {
        Step step;
        Control control;
        std::optional<Step> target;
    };
    const Case cases[] = {
        { Step::Language, Control::Start, Step::Password }, { Step::Language, Control::Next, std::nullopt },
        { Step::Language, Control::Back, std::nullopt },
        { Step::Password, Control::Back, Step::Language }, { Step::Password, Control::Next, Step::Viiper },
        { Step::Password, Control::Skip, std::nullopt },
        { Step::Viiper, Control::Back, Step::Password }, { Step::Viiper, Control::Next, Step::Screen },
        { Step::Viiper, Control::Skip, Step::Screen },
        { Step::Screen, Control::Back, Step::Viiper }, { Step::Screen, Control::Next, Step::Done },
        { Step::Screen, Control::Finish, std::nullopt },
        { Step::Done, Control::Finish, Step::Done }, { Step::Done, Control::Back, std::nullopt },
        { Step::Done, Control::Next, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(c.step) << " control " << static_cast<int>(c.control));
        EXPECT_EQ(wizard_target(c.step, c.control), c.target);
    }
}

// The minimum is four characters, not four bytes. The three results are separate: an empty repeat
// is not accepted, but it raises neither the length warning nor the mismatch warning, so a user
// who has not reached the second field sees no complaint.
TEST(WizardModel, PasswordRuleCountsCharactersAndComparesBytes)
{
    struct Case {
        const char* name;
        std::string password;
        std::string repeat;
        bool accepted;
        bool too_short;
        bool mismatch;
    };
    // Each Cyrillic letter takes two bytes in UTF-8, so substr(0, 8) keeps the first four letters
    // of the word. The two-letter row has four bytes and would pass if bytes were counted.
    const Case cases[] = {
        { "three characters", "abc", "abc", false, true, false },
        { "four Cyrillic letters, eight bytes", "пароль"s.substr(0, 8), "пароль"s.substr(0, 8), true, false, false },
        { "two Cyrillic letters, four bytes", "па", "па", false, true, false },
        { "mismatch", "secret", "secreT", false, false, true },
        { "empty repeat", "secret", "", false, false, false },
        { "blanks kept", " abc", " abc", true, false, false },
        { "blanks differ", "abcd ", "abcd", false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(password_acceptable(c.password, c.repeat), c.accepted);
        // One expected column serves both functions, so the wizard and the password change must
        // agree on each row.
        EXPECT_EQ(password_change_allowed(c.password, c.repeat), c.accepted);
        EXPECT_EQ(password_too_short(c.password), c.too_short);
        EXPECT_EQ(password_mismatch(c.password, c.repeat), c.mismatch);
    }
}

// The first argument is the step being marked and the second is the step the wizard stands on.
// Steps before it are Done, later ones are Ahead, and the step itself is Current even at the end
// of the wizard.
TEST(WizardModel, StepMarksBelowAtAndAboveTheStep)
{
    EXPECT_EQ(step_mark(Step::Language, Step::Viiper), StepMark::Done);
    EXPECT_EQ(step_mark(Step::Password, Step::Viiper), StepMark::Done);
    EXPECT_EQ(step_mark(Step::Viiper, Step::Viiper), StepMark::Current);
    EXPECT_EQ(step_mark(Step::Screen, Step::Viiper), StepMark::Ahead);
    EXPECT_EQ(step_mark(Step::Done, Step::Done), StepMark::Current) << "the last step marks itself, not done";
    EXPECT_EQ(step_mark(Step::Language, Step::Language), StepMark::Current);
}

// Takes one record through storing, finishing and resetting, and checks what each edit touches.
// The name is trimmed before it is stored, and a name that is empty after trimming leaves the old
// one in place. The password is never trimmed.
TEST(WizardModel, StoringFinishingAndResetEditTheRecord)
{
    struct Case {
        const char* field;
        const char* stored;
    };
    const Case cases[] = { { "  Desk PC  ", "Desk PC" }, { "   ", "old" }, { "", "old" }, { "Стол", "Стол" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        DaemonConfig config;
        config.name = "old";
        // This old token already has the form of a valid one, so is_token alone could not tell
        // whether storing replaced it. The inequality check below does that.
        config.api_token = std::string(48, 'a');
        NewCredentials credentials = make_credentials(" пароль1 ");
        store_wizard_credentials(config, c.field, credentials);
        EXPECT_EQ(config.name, c.stored);
        EXPECT_TRUE(verify_password(" пароль1 ", config.api_password_hash));
        EXPECT_FALSE(verify_password("пароль1", config.api_password_hash)) << "blanks are part of the password";
        EXPECT_TRUE(is_token(config.api_token));
        EXPECT_NE(config.api_token, std::string(48, 'a'));
        EXPECT_FALSE(config.setup_done) << "the wizard goes on after storing";
        finish_setup(config);
        EXPECT_TRUE(config.setup_done);
        // The caller supplies the token for the reset record. The hash becomes empty and
        // setup_done goes back to false, which is the state the wizard starts from.
        reset_setup(config, "t");
        EXPECT_TRUE(config.api_password_hash.empty());
        EXPECT_EQ(config.api_token, "t");
        EXPECT_FALSE(config.setup_done);
    }
    // Two calls in a row must differ, so the token cannot be a constant. With 48 hex digits a
    // chance repeat is out of the question in practice.
    EXPECT_NE(make_api_token(), make_api_token());
}

// Works on a bare record, with neither a file nor an app. Changing the password also sets
// setup_done, so a record with a password set this way does not lead back to the wizard.
TEST(SecurityModel, ChangeRotatePublicAndForget)
{
    DaemonConfig config;
    change_password(config, make_credentials("abcd"));
    EXPECT_TRUE(config.setup_done);
    EXPECT_TRUE(verify_password("abcd", config.api_password_hash));
    rotate_token(config, "new");
    EXPECT_EQ(config.api_token, "new");
    set_public_access(config, true);
    EXPECT_TRUE(config.allow_public);

    // The id d1 appears twice with different names. Forgetting goes by id and must remove both
    // entries, while the other three keep their order.
    config.clients = { { "a", "A", 1, 0 }, { "d1", "Deck", 2, 0 }, { "b", "B", 3, 0 }, { "d1", "Deck again", 4, 0 }, { "c", "C", 5, 0 } };
    forget_client(config, "d1");
    ASSERT_EQ(config.clients.size(), 3u);
    EXPECT_EQ(config.clients[0].id, "a");
    EXPECT_EQ(config.clients[1].id, "b");
    EXPECT_EQ(config.clients[2].id, "c");
    // The last value of a client is the time its age is counted from. Zero gives a dash instead of
    // an age. In the next check 61'000 - 1'000 is 60'000 ms, exactly one minute.
    EXPECT_EQ(client_detail_text(config.clients[0], 10'000), "a · —");
    EXPECT_EQ(client_detail_text({ "x", "X", 0, 1'000 }, 61'000), "x · 1м");
}

// Gives each test a shared state and a GUI app over it, with the configuration saved in a
// temporary home. The tests call the button actions directly and compare the places that must
// agree: the live configuration, daemon.toml, and what the app shows in its status and pages.
// SetUp leaves the wizard on the password step with its fields filled in.
class SetupFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DaemonConfig config;
        config.name = "old name";
        // The remote points to the loopback interface, so a request to it does not leave the
        // machine.
        config.update_remote = "http://127.0.0.1:9/owner/repo";
        config.api_token = std::string(48, 'a');
        // The record is moved into the state here, so the save on the next line has to take a
        // snapshot of the live one. After it the file and the live configuration start out equal.
        state = build_state(std::move(config), std::make_shared<EventLog>());
        ASSERT_TRUE(save_config(config_snapshot(*state->config)).ok());
        app = build_gui_app(state, std::make_shared<WindowControl>());
        // The fields are filled after build_gui_app, because building the app loads the wizard
        // from the configuration and would replace them. Setting typed marks the name as the
        // user's own text, not a copy of the stored name.
        app->pages.wizard.step = Step::Password;
        app->pages.wizard.name.text = "  Desk PC  ";
        app->pages.wizard.name.typed = true;
        app->pages.wizard.password = app->pages.wizard.password_repeat = "пароль1";
    }

    // Returns a copy, so a test can hold the result across an action and compare before with
    // after. The file, in contrast, is read again at each call of file().
    DaemonConfig live() const { return config_snapshot(*state->config); }
    std::string file() const { return test::read_text(home.config() / "daemon.toml"); }

    // Members are constructed in this order and destroyed in reverse. The temporary home exists
    // before SetUp builds the state, and it goes last, after the app and this fixture's hold on
    // the state. Keep it first.
    test::TempHome home;
    std::shared_ptr<SharedState> state;
    std::unique_ptr<GuiApp> app;
};

// Follows the wizard from the password step to the end. Storing writes the credentials but leaves
// setup_done false, so the wizard stays up. Only wizard_finish sets it, in the live configuration,
// the file and the app's status.
TEST_F(SetupFlowTest, StoringWritesNameHashAndTokenThenFinishingShowsThePanel)
{
    wizard_store_credentials(*app);
    EXPECT_EQ(app->pages.wizard.step, Step::Viiper);
    DaemonConfig config = live();
    EXPECT_EQ(config.name, "Desk PC");
    // The stored form is 32 hex digits, a dollar sign and 64 hex digits. The dollar needs two
    // backslashes: one for the C++ string and one for the regex, where it would otherwise mean the
    // end of the text.
    EXPECT_TRUE(std::regex_match(config.api_password_hash, std::regex("[0-9a-f]{32}\\$[0-9a-f]{64}")));
    EXPECT_TRUE(verify_password("пароль1", config.api_password_hash));
    EXPECT_TRUE(is_token(config.api_token));
    EXPECT_NE(config.api_token, std::string(48, 'a'));
    EXPECT_NE(file().find(config.api_password_hash), std::string::npos);
    EXPECT_FALSE(app->status.setup_done);

    // The argument is an index into the list of sizes: 1 is 1920 by 1080 here, and 2 is 2560 by
    // 1440 in the next test.
    wizard_pick_resolution(*app, 1);
    app->pages.wizard.start_screen = true;
    // Puts a leftover password and a different page in place, so the checks after wizard_finish
    // prove that the field is emptied and the page switched.
    app->pages.screen.sudo_password.text = "from the screen page";
    app->page = Page::Security;
    wizard_finish(*app);
    EXPECT_TRUE(live().setup_done);
    EXPECT_NE(file().find("setup_done = true"), std::string::npos);
    EXPECT_TRUE(app->status.setup_done) << "the next frame draws the normal layout";
    EXPECT_EQ(app->page, Page::Overview);
    EXPECT_EQ(app->pages.screen.settings.width, 1920u);
    EXPECT_EQ(app->pages.screen.settings.height, 1080u);
    EXPECT_TRUE(app->pages.screen.sudo_password.text.empty());
    ASSERT_TRUE(app->toast);
    EXPECT_EQ(app->toast->message, "запускаю экран…");
    // The screen job reads this test's environment: it must end before the temporary home goes.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The job sends back a function to be applied to the app, and try_receive returns nothing
    // until it has arrived. The loop asks every 20 ms for at most 60 s, so a job that hangs fails
    // the test instead of blocking the run.
    std::optional<JobApply> result;
    while (!(result = app->job_rx->try_receive()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // EXPECT and not ASSERT: an early return here would skip monitor_stop at the end and could
    // leave a started screen running.
    EXPECT_TRUE(result);
    if (result) {
        // The screen job's step: a success names the screen (started or stopped), a failure the error.
        (*result)(*app);
        EXPECT_NE(app->toast->message, "запускаю экран…");
        EXPECT_TRUE(!app->toast->success || app->toast->message.starts_with("экран ")) << app->toast->message;
    }
    monitor_stop(*state->monitor);  // whatever the start got going ends with the test
}

// The counterpart without a start: the wizard's mode and size must still reach the screen page.
// Preset index 2 has to arrive along with the width and height, or the page would mark another
// size than the one it uses.
TEST_F(SetupFlowTest, FinishingWithoutStartingTheScreenCarriesItsModeAndSizeToTheScreenPage)
{
    app->pages.wizard.screen_mode = MonitorMode::Mirror;
    wizard_pick_resolution(*app, 2);
    app->pages.wizard.start_screen = false;
    wizard_finish(*app);
    const ScreenPageState& screen = app->pages.screen;
    EXPECT_EQ(screen.settings.mode, MonitorMode::Mirror);
    EXPECT_EQ(screen.settings.width, 2560u);
    EXPECT_EQ(screen.settings.height, 1440u);
    EXPECT_EQ(screen.preset, 2u) << "the page shows the same size chosen";
    // A false result means that the page did not take over the monitor's settings, which would
    // have replaced what the wizard has just put there.
    EXPECT_FALSE(follow_screen_settings(app->pages.screen, app->status.monitor)) << "the page's first draw keeps the choices";
    EXPECT_FALSE(app->job_rx->try_receive()) << "nothing starts";
    // Another toast is acceptable here, only not the one that announces a starting screen.
    EXPECT_TRUE(!app->toast || app->toast->message != "запускаю экран…");
    EXPECT_TRUE(live().setup_done);
}

// Makes each save fail and checks that nothing gets ahead of the file. If the live configuration
// took the new password anyway, it would work until the next restart and then be gone.
TEST_F(SetupFlowTest, FailedSaveKeepsTheOldPasswordEverywhere)
{
    security_reset(*app);  // no password yet: what a fresh daemon has
    EXPECT_EQ(app->pages.wizard.step, Step::Language);
    EXPECT_FALSE(app->status.setup_done);
    // Read after the reset, so it is the token in force when saving starts to fail.
    std::string token = live().api_token;
    // A directory under the file's name cannot be written as a file. Unlike removed write
    // permissions, this also stops a test run as root. It has to come after security_reset, whose
    // own save must still work.
    std::filesystem::remove(home.config() / "daemon.toml");
    std::filesystem::create_directory(home.config() / "daemon.toml");

    app->pages.wizard.step = Step::Password;
    app->pages.wizard.password = app->pages.wizard.password_repeat = "пароль1";
    wizard_store_credentials(*app);
    EXPECT_EQ(app->pages.wizard.step, Step::Viiper) << "the wizard moves on whether or not the save worked";
    ASSERT_TRUE(app->toast);
    EXPECT_FALSE(app->toast->success);
    EXPECT_TRUE(app->toast->message.starts_with("не удалось сохранить: ")) << app->toast->message;
    EXPECT_TRUE(live().api_password_hash.empty()) << "the API must not accept a password the file lacks";
    EXPECT_EQ(live().api_token, token);

    app->pages.security.password = app->pages.security.password_repeat = "абвг";
    // Without this the failed toast of the wizard would still be there and would satisfy the
    // checks below.
    app->toast.reset();
    security_change_password(*app);
    // The typed password leaves the page even when the change could not be saved.
    EXPECT_TRUE(app->pages.security.password.empty());
    ASSERT_TRUE(app->toast);
    EXPECT_FALSE(app->toast->success);
    EXPECT_EQ(live().api_token, token);
    security_rotate_token(*app);
    EXPECT_FALSE(app->pages.security.rotated_token) << "no token that the daemon does not use";
}

// The order matters, since each action builds on the one before: a password change, a rotation, a
// second change and a reset. The token shown to the user is followed throughout, because it may
// stay visible only while it is the live one.
TEST_F(SetupFlowTest, SecurityChangeRotateAndReset)
{
    app->pages.security.password = app->pages.security.password_repeat = "абвг";
    security_change_password(*app);
    // This copy predates the rotation. The comparison with its token below shows that
    // security_rotate_token really made a new one.
    DaemonConfig changed = live();
    EXPECT_TRUE(verify_password("абвг", changed.api_password_hash));
    EXPECT_TRUE(changed.setup_done);
    EXPECT_TRUE(app->pages.security.password.empty() && app->pages.security.password_repeat.empty());
    EXPECT_EQ(app->toast->message, "пароль изменён. клиенты должны спариться заново.");

    security_rotate_token(*app);
    ASSERT_TRUE(app->pages.security.rotated_token);
    EXPECT_EQ(*app->pages.security.rotated_token, live().api_token);
    EXPECT_NE(*app->pages.security.rotated_token, changed.api_token);

    security_set_public(*app, true);
    EXPECT_NE(file().find("allow_public = true"), std::string::npos);

    app->pages.security.password = app->pages.security.password_repeat = "дежз";
    security_change_password(*app);
    EXPECT_FALSE(app->pages.security.rotated_token) << "the token shown before the change no longer works";

    // The second password change removed the shown token, so another rotation puts one on display.
    // Only then does the last check prove that the reset clears it. The step is moved to Screen
    // for the same reason, to make the return to Language visible.
    security_rotate_token(*app);
    app->pages.wizard.step = Step::Screen;
    security_reset(*app);
    EXPECT_EQ(app->pages.wizard.step, Step::Language);
    EXPECT_FALSE(app->status.setup_done);
    EXPECT_TRUE(live().api_password_hash.empty());
    EXPECT_FALSE(app->pages.security.rotated_token) << "nobody holds the token of a reset setup";
}

// A second run of the wizard after a password reset starts from what is stored now: nothing the user
// typed in the first run (the old password above all) comes back or is written back.
TEST_F(SetupFlowTest, RunningTheWizardAgainStartsFromTheStoredValues)
{
    EXPECT_EQ(app->pages.wizard.viiper_password.text, "") << "filled from the configuration at the start";
    wizard_store_credentials(*app);
    // SetUp typed the name with blanks on both sides. Storing puts the trimmed name back into the
    // field and drops the typed mark, so the field can follow the stored name again.
    EXPECT_EQ(app->pages.wizard.name.text, "Desk PC") << "the field shows the name as stored";
    EXPECT_FALSE(app->pages.wizard.name.typed);
    // These three values are the leftovers of the first run. The reset below has to replace or
    // clear each of them.
    app->pages.wizard.viiper_password.text = "typed in the first run";
    app->pages.wizard.viiper_password.typed = true;
    app->pages.wizard.password_visible = true;
    wizard_finish(*app);
    ASSERT_TRUE(live().setup_done);

    // Changes the live configuration and the file without going through the app, as a rename from
    // elsewhere would. The wizard's fields still hold the old values at this point.
    ASSERT_TRUE(change_config_and_save(*state->config, [](DaemonConfig& config) {
        config.name = "Newcomer PC";
        config.viiper.password = "set through the API";
    }).ok());
    security_reset(*app);
    // A reference into the app, not a copy, so it also follows any later change of the page.
    const WizardPageState& wizard = app->pages.wizard;
    EXPECT_EQ(wizard.step, Step::Language);
    EXPECT_EQ(wizard.name.text, "Newcomer PC");
    EXPECT_EQ(wizard.viiper_password.text, "set through the API");
    EXPECT_EQ(wizard.password, "");
    EXPECT_EQ(wizard.password_repeat, "");
    EXPECT_FALSE(wizard.password_visible);
    EXPECT_FALSE(password_acceptable(wizard.password, wizard.password_repeat)) << "\"next\" waits for a new password";

    // Only the password fields are filled in this time. The name field keeps what the reset
    // loaded, so storing writes the same name back.
    app->pages.wizard.step = Step::Password;
    app->pages.wizard.password = app->pages.wizard.password_repeat = "новый пароль";
    wizard_store_credentials(*app);
    EXPECT_EQ(live().name, "Newcomer PC") << "the name given elsewhere is not written over";
    EXPECT_TRUE(verify_password("новый пароль", live().api_password_hash));
}

// Pairing failures are limited per address and in total. The test reaches the total limit without
// relying on the limit of one address, then lifts the pause and pairs.
TEST_F(SetupFlowTest, AllowAgainLiftsThePairingPause)
{
    security_allow_pairing(*app);
    EXPECT_FALSE(app->toast) << "nothing paused, nothing to say";

    state->config->value.api_password_hash = hash_password("right");
    // Anything written to stderr from here on is captured and dropped, which keeps the failed
    // attempts out of the test output. GetCapturedStderr below ends the capture.
    testing::internal::CaptureStderr();
    // The address changes after each k_pair_max_failures attempts, so none of them fails more
    // often than that. If that limit were 5, attempts 0 to 4 would share one address and 5 to 9
    // the next, while the total goes on growing to k_pair_max_failures_all.
    for (uint32_t i = 0; i < k_pair_max_failures_all; ++i) {
        auto request = make_test_request("POST", "/api/v1/pair", R"({"password":"wrong","client_name":"x"})",
            "10.0.0." + std::to_string(i / k_pair_max_failures));
        handle_pair(*state, request);
    }
    // The password is right and the address did not occur in the loop, so the 429 can only come
    // from the pause that covers everyone.
    auto request = make_test_request("POST", "/api/v1/pair", R"({"password":"right","client_name":"x"})", std::string("10.0.1.1"));
    EXPECT_EQ(handle_pair(*state, request).status, 429u);
    ASSERT_TRUE(pairing_pause(*state->pair_attempts));

    security_allow_pairing(*app);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(app->toast);
    EXPECT_TRUE(app->toast->success);
    EXPECT_EQ(app->toast->message, "спаривание снова разрешено");
    EXPECT_FALSE(pairing_pause(*state->pair_attempts));
    // The same address and password as in the refused request. Only the pause has changed, so the
    // 200 is the effect of security_allow_pairing.
    request = make_test_request("POST", "/api/v1/pair", R"({"password":"right","client_name":"x"})", std::string("10.0.1.1"));
    EXPECT_EQ(handle_pair(*state, request).status, 200u);
}

}  // namespace
}  // namespace trv
