/*
 * Checks how a run of bluetoothctl or upower becomes a result: exit code, standard output and
 * standard error go in, and a text or an error message comes out. For a single command the exit
 * code decides. A script run, fed through standard input, keeps its output even if the tool
 * failed. upower gives its output or nothing, without a reason. Deadlines, the output cap and
 * missing tools are covered as well.
 */
#include "fake_tools.hpp"

#include "bluetooth/runner.hpp"
#include "trv/process.hpp"

#include <gtest/gtest.h>

using namespace trv;
using namespace std::chrono_literals;

namespace {

// The fake tools live inside home, so home has to be built first and destroyed last.
struct BluetoothRunner : testing::Test {
    test::TempHome home;
    test::FakeBluetoothTools tools { home };
};

}  // namespace

TEST_F(BluetoothRunner, SingleCommandOutputAndFailureTexts)
{
    // text is the expected output when ok is set, otherwise the expected error message.
    struct Case {
        const char* name;
        std::string out, err;
        int code;
        Language lang;
        bool ok;
        std::string text;
    };
    // The error is the last line that is not blank, from standard error first:
    // "first\nsecond\r\n\n" gives "second" without its carriage return. If standard error is
    // blank, standard output is searched, and if both are, a text in the caller's language is
    // used. The byte FF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. Its literal is
    // split because "b" is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        { "exit 0 without output", "", "", 0, Language::English, true, "" },
        { "output kept untrimmed", "  Changing power on succeeded\n", "noise\n", 0, Language::English, true, "  Changing power on succeeded\n" },
        { "last standard error line", "out\n", "first\nsecond\r\n\n", 1, Language::English, false, "second" },
        { "last standard output line", "one\ntwo\r\n  \n", "  \n", 1, Language::English, false, "two" },
        { "no output at all, English", "", "", 1, Language::English, false, "bluetoothctl did not answer" },
        { "no output at all, Russian", "", " ", 2, Language::Russian, false, "bluetoothctl не ответил" },
        { "no output at all, Ukrainian", "", "", 2, Language::Ukrainian, false, "bluetoothctl не відповів" },
        { "invalid UTF-8 replaced", "a\xFF" "b", "", 0, Language::English, true, "a\xEF\xBF\xBD" "b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools.answer("bluetoothctl-power_on", c.out, c.err, c.code);
        auto result = run_bluetoothctl(c.lang, { "power", "on" });
        ASSERT_EQ(result.ok(), c.ok);
        EXPECT_EQ(c.ok ? *result : result.error(), c.text);
    }
    // The words arrive as separate arguments in the given order.
    EXPECT_EQ(tools.runs("bluetoothctl").back(), "power on");
}

TEST_F(BluetoothRunner, ScriptFeedsLinesAndKeepsListingOfAFailedRun)
{
    struct Case {
        const char* name;
        std::string out, err;
        int code;
        bool ok;
        std::string text;
    };
    // The first row shows the difference from a single command: exit code 1 with a listing is
    // still a success. Output of blanks only does not count as a listing, so the second row fails
    // with the last line of standard error.
    const Case cases[] = {
        { "listing of a failed run", "Controller 00:1A:7D:DA:71:13 (public)\n", "oops\n", 1, true, "Controller 00:1A:7D:DA:71:13 (public)\n" },
        { "last standard error line", " \n", "Waiting\nNo default controller available\n", 1, false, "No default controller available" },
        { "no output at all", "", "\n", 1, false, "bluetoothctl: no answer" },
        { "exit 0 without output", "", "", 0, true, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools.answer("script-show", c.out, c.err, c.code);
        // The recorded input grows with each run, so it is removed to leave just this row's lines
        // for the comparison.
        std::filesystem::remove(tools.dir() / "bluetoothctl.stdin");
        auto result = run_bluetoothctl_script({ "show", "devices" }, Language::English, 3s);
        ASSERT_EQ(result.ok(), c.ok);
        EXPECT_EQ(c.ok ? *result : result.error(), c.text);
        // "quit" is not in the list passed above; the runner adds it to end the session.
        EXPECT_EQ(tools.script_input(), "show\ndevices\nquit\n--\n");
    }
    // A script run has no arguments, since all its commands go through standard input.
    EXPECT_EQ(tools.runs("bluetoothctl").back(), "");
}

TEST_F(BluetoothRunner, HungToolsAreKilledAtTheDeadline)
{
    struct Case {
        const char* name;
        const char* script;
    };
    // exec lets sleep take over the shell's process, so killing the started process ends the sleep
    // too and leaves no child behind holding the pipes.
    const Case cases[] = {
        { "sleeps after printing", "printf 'Controller 00:1A:7D:DA:71:13\\n'; exec sleep 30" },
        // Its pipes close at once, so only the wait for its exit can notice that it still runs.
        { "closes its output and lives on", "exec >/dev/null 2>&1; exec sleep 30" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home.add_tool("bluetoothctl", c.script);
        auto started = std::chrono::steady_clock::now();
        auto result = run_bluetoothctl_script({ "show" }, Language::English, 1s);
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "bluetoothctl did not answer");  // partial output is discarded
        // The lower bound shows that the run was given its full second, the upper one that nobody
        // waited for the 30 second sleep.
        EXPECT_GE(took, 1s);
        EXPECT_LT(took, 3s);
    }
}

TEST_F(BluetoothRunner, MissingToolsAndOversizedOutput)
{
    tools.answer("upower-e", "/org/freedesktop/UPower/devices/DisplayDevice\n");
    EXPECT_EQ(run_upower({ "-e" }), "/org/freedesktop/UPower/devices/DisplayDevice\n");
    // Unlike a bluetoothctl script, a failed upower run loses its output, so "partial" must not
    // come back.
    tools.answer("upower-e", "partial\n", "failed\n", 1);
    EXPECT_EQ(run_upower({ "-e" }), std::nullopt);

    // Each stream keeps its first MiB; the child is drained to its end, not blocked on a full pipe.
    home.add_tool("bluetoothctl", "head -c 3000000 /dev/zero | tr '\\0' x; head -c 2000000 /dev/zero >&2");
    // Both streams go past the cap of 1,048,576 bytes, with 3,000,000 and 2,000,000 bytes. The
    // command still ends with exit code 0, so the shortened output counts as a success.
    auto big = run_bluetoothctl(Language::English, { "info" });
    ASSERT_TRUE(big.ok()) << big.error();
    EXPECT_EQ(big->size(), k_tool_output_cap);

    ::setenv("PATH", home.bin().c_str(), 1);
    // With PATH reduced to the fake directory, removing the files makes the tools truly impossible
    // to find.
    std::filesystem::remove(home.bin() / "bluetoothctl");
    std::filesystem::remove(home.bin() / "upower");
    for (auto result : { run_bluetoothctl(Language::English, { "power", "on" }),
             run_bluetoothctl_script({ "show" }, Language::English, 3s) }) {
        ASSERT_FALSE(result.ok());
        // A tool that cannot be started reports the system's reason, not the text for a tool that
        // stays silent.
        EXPECT_EQ(result.error(), "bluetoothctl: No such file or directory (os error 2)");
    }
    EXPECT_EQ(run_upower({ "-e" }), std::nullopt);
}
