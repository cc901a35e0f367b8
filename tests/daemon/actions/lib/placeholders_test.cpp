/*
 * Covers the way from addon settings to a running command: settings become template variables,
 * templates are filled in, and the result goes to a shell or a launcher. The quoting is judged by
 * a real sh that prints what it received, not by comparing the quoted text. The remaining tests
 * look at results, exit codes and deadlines, using marker files to see whether a program ran.
 */
#include "test_support.hpp"

#include "actions/lib/placeholders.hpp"
#include "trv/process.hpp"
#include "trv/shell.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace trv;

TEST(Placeholders, SettingsAsTextsUnderBothNames)
{
    // Null becomes an empty text and a list becomes compact JSON, while a placeholder without a
    // setting, such as {other}, stays as written.
    AddonSettings settings { { "volume", 40 }, { "name", "Bob" }, { "flag", true }, { "empty", nullptr },
        { "list", nlohmann::json { 1, "a" } } };
    auto vars = placeholder_map(settings);
    EXPECT_EQ(render_template("{volume} {settings.volume} {name} {flag} [{empty}] {list} {other}", vars),
        "40 40 Bob true [] [1,\"a\"] {other}");
}

// Each value must reach the program as the literal text, wherever its placeholder stands; the real shell
// says what it read.
TEST(Placeholders, ShellValuesStayLiteralInEveryQuotingContext)
{
    const char* values[] = { "plain", "Tom & Jerry", "it's", "say \"hi\"", "$HOME", "`id`", "a\\b", "two\nlines",
        "{name}", "' ; echo hacked '" };
    // The value stands bare, in single quotes, in double quotes, between letters, and between
    // single quotes that are themselves inside double quotes.
    const char* templates[] = { "printf %s {v}", "printf %s '{v}'", "printf %s \"{v}\"", "printf %s x{v}y",
        "printf %s \"a'{v}'b\"" };
    for (const char* value : values) {
        for (const char* command : templates) {
            SCOPED_TRACE(std::string(command) + " with " + value);
            TemplateVars vars { { "v", value } };
            std::string expected = value;
            std::string_view text = command;
            if (text.find("x{v}y") != std::string_view::npos)
                expected = "x" + expected + "y";
            // Inside double quotes the single quotes are ordinary characters, so the shell prints
            // them along with the value.
            if (text.find("a'{v}'b") != std::string_view::npos)
                expected = "a'" + expected + "'b";
            auto output = run_process({ .program = "sh", .args = { "-c", render_shell_template(command, vars) } });
            ASSERT_TRUE(output.ok()) << output.error();
            EXPECT_EQ(output->out, expected);
        }
    }
    // The backslash makes the quote before {v} a plain character that opens no quoted part, so the
    // value still needs quotes of its own.
    EXPECT_EQ(render_shell_template("echo {missing} \\'{v}", { { "v", "x" } }), "echo {missing} \\''x'");
}

TEST(RunShell, FirstLineOrStatusAndTheShellAloneIsWaitedFor)
{
    struct Case {
        const char* command;
        std::optional<std::string> result;
        std::string error;
    };
    // Only the first line counts: when it is blank the result is ok, even if more text follows. A
    // failure gives the first line of stderr, or the exit code when stderr is empty, with -1 for a
    // shell killed by a signal.
    const Case cases[] = {
        { "echo hello world", "hello world", "" },
        { "true", "ok", "" },
        { "exit 3", std::nullopt, "код 3" },
        { "echo; echo later", "ok", "" },
        { "echo bad >&2; echo more >&2; exit 1", std::nullopt, "bad" },
        { "kill -9 $$", std::nullopt, "код -1" },
        { "sleep 10 & echo started", "started", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto started = std::chrono::steady_clock::now();
        auto result = run_shell(c.command);
        // Less than the 10 s of the background sleep, which inherits the shell's output; waiting
        // for that output to close would break this bound.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        if (c.result) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(*result, *c.result);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(RunShell, AShellPastItsDeadlineIsLeftRunning)
{
    trv::test::TempHome home;
    auto marker = home.root() / "finished";
    auto result = run_shell("sleep 0.6; touch '" + marker.string() + "'", std::chrono::milliseconds(200));
    ASSERT_FALSE(result.ok());
    // The limit of 200 ms shows as 0 because the message gives whole seconds.
    EXPECT_EQ(result.error(), "sh: нет ответа за 0 с");
    EXPECT_FALSE(std::filesystem::exists(marker));
    // Polls for up to about 2 s, well past the 0.6 s the shell needs. The marker can appear only
    // if the shell went on after run_shell had given up on it.
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(LaunchTarget, ALauncherThatLeavesItsProgramRunningReturnsAtItsOwnExit)
{
    trv::test::TempHome home;
    auto opened = home.root() / "xdg-open-ran";
    // The launcher exits at once but leaves a sleep of 30 s behind, so returning within 1 s shows
    // that only the launcher is waited for. Its exit code 0 must also keep xdg-open from being
    // tried.
    home.add_tool("gtk-launch", "sleep 30 &\nexit 0");
    home.add_tool("xdg-open", "touch '" + opened.string() + "'");
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(launch_target("firefox.desktop").ok());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(opened));
    // A name that starts with dashes would look like an option to the launcher, so it is refused.
    EXPECT_EQ(launch_target("--version").error(), "Недопустимое имя приложения");
}
