/*
 * Runs the mixer's operations against fake command-line tools, which are small shell scripts in a
 * temporary home, and checks both the result and the exact command lines that were run. Operations
 * that return one text go through tables and run_cases; readings that fill a MediaStatus have
 * tests of their own, because there the same status is carried from one read to the next. A
 * PipeWireSocket in the home stands for the running server, without which wpctl is not chosen as
 * the mixer. The home is made first, since the socket and the tools are built on it.
 */
#include "../desktop_tools.hpp"

#include "media/media.hpp"
#include "mixer/mixer.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>

using namespace trv;
using trv::test::FakeTools;
using trv::test::PipeWireSocket;
using trv::test::TempHome;

namespace {

// The text goes to stderr and the exit code is 1; the operations are expected to hand that text
// back as their error, without the line end.
constexpr const char* k_fails = "echo 'no sound server' >&2; exit 1";

// Builds a shell command that prints one line. The text is an argument and not the printf format,
// so percent signs and backslashes come out unchanged, but it must not contain a single quote,
// which would end the quoting.
std::string print(const std::string& output) { return "printf '%s\\n' '" + output + "'"; }

// The outcome of an operation as one comparable text: "ok: <text>" or "error: <text>".
std::string outcome(const Result<std::string>& result)
{
    return result.ok() ? "ok: " + *result : "error: " + result.error();
}

// The operation is stored as a function so that it runs only once the fakes of its row are in
// place. The calls are compared in order and in full, so an extra read of the state fails a row
// too.
struct Case {
    const char* name;
    std::map<std::string, std::string> tools;  // fake name -> its script
    std::function<Result<std::string>()> operation;
    std::string result;
    std::vector<std::string> calls;
    bool pipewire_runs = true;  // wpctl's server; pactl and amixer serve without it
};

void run_cases(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each row keeps the scripts and the call log of one row out of the next.
        TempHome home;
        // The optional lives until the end of the round, so the socket is there for the whole
        // operation, and it is gone before the home it was made in.
        std::optional<PipeWireSocket> pipewire;
        if (c.pipewire_runs)
            pipewire.emplace(home);
        FakeTools tools(home, c.tools);
        EXPECT_EQ(outcome(c.operation()), c.result);
        EXPECT_EQ(tools.calls(), c.calls);
    }
}

}  // namespace

TEST(Mixer, SetAndChangeVolumePickTheFirstToolAndUnmute)
{
    // Both helpers bind the argument now and leave the call itself to run_cases.
    auto set = [](uint8_t percent) { return [percent] { return set_volume_percent(percent); }; };
    auto change = [](int32_t delta) { return [delta] { return change_volume_by(delta); }; };
    // Only get-sink-volume gets an answer. Any other subcommand matches no branch, prints nothing
    // and succeeds, so the later set calls pass.
    const std::string pactl_at_3 = "case \"$1\" in get-sink-volume) " + print("Volume: mono: 1966 /   3% / -91 dB") + ";; esac";
    // With wpctl the state is read back after the set and unmuted only if it says so; that read
    // also asks for the sink's name, hence the get-default-sink or inspect call. pactl and amixer
    // unmute without asking. A change through those two is computed from the current level and
    // kept within 0 to 100: 3 - 5 gives 0, 98 + 5 gives 100, and a failed read starts from 50, so
    // 50 + 5 gives 55.
    const std::vector<Case> cases = {
        { "pactl caps at 100 and unmutes", { { "pactl", "" }, { "amixer", "" } }, set(250), "ok: 100%",
            { "pactl set-sink-volume @DEFAULT_SINK@ 100%", "pactl set-sink-mute @DEFAULT_SINK@ 0" } },
        { "wpctl unmutes only when muted", { { "wpctl", "case \"$1\" in get-volume) " + print("Volume: 0.40 [MUTED]") + ";; esac" }, { "pactl", "" } },
            set(40), "ok: 40%",
            { "wpctl set-volume @DEFAULT_AUDIO_SINK@ 40%", "wpctl get-volume @DEFAULT_AUDIO_SINK@",
                "pactl get-default-sink", "wpctl set-mute @DEFAULT_AUDIO_SINK@ 0" } },
        { "wpctl not muted", { { "wpctl", "case \"$1\" in get-volume) " + print("Volume: 0.40") + ";; esac" } }, set(40), "ok: 40%",
            { "wpctl set-volume @DEFAULT_AUDIO_SINK@ 40%", "wpctl get-volume @DEFAULT_AUDIO_SINK@",
                "wpctl inspect @DEFAULT_AUDIO_SINK@" } },
        { "amixer", { { "amixer", "" } }, set(7), "ok: 7%", { "amixer sset Master 7%", "amixer sset Master unmute" } },
        { "a failing set is the failure", { { "pactl", k_fails } }, set(10), "error: no sound server",
            { "pactl set-sink-volume @DEFAULT_SINK@ 10%" } },
        { "no mixer", {}, set(10), "error: нет wpctl, pactl или amixer", {} },
        { "wpctl steps 5 whatever the delta, up to 100", { { "wpctl", "" } }, change(12), "ok: звук 5%+",
            { "wpctl set-volume -l 1.0 @DEFAULT_AUDIO_SINK@ 5%+" } },
        { "wpctl without PipeWire is not the mixer", { { "wpctl", k_fails }, { "pactl", "" } }, set(40), "ok: 40%",
            { "pactl set-sink-volume @DEFAULT_SINK@ 40%", "pactl set-sink-mute @DEFAULT_SINK@ 0" }, false },
        { "nor does it step", { { "wpctl", k_fails }, { "amixer", "" } }, change(5), "ok: 5%",
            { "amixer get Master", "amixer sset Master 5%", "amixer sset Master unmute" }, false },
        { "pactl at 3 down 5 is 0", { { "pactl", pactl_at_3 } }, change(-5), "ok: 0%",
            { "pactl get-sink-volume @DEFAULT_SINK@", "pactl get-sink-mute @DEFAULT_SINK@", "pactl get-default-sink",
                "pactl set-sink-volume @DEFAULT_SINK@ 0%", "pactl set-sink-mute @DEFAULT_SINK@ 0" } },
        { "amixer at 98 up 5 is 100", { { "amixer", "case \"$1\" in get) " + print("  Mono: Playback 64225 [98%] [on]") + ";; esac" } },
            change(5), "ok: 100%", { "amixer get Master", "amixer sset Master 100%", "amixer sset Master unmute" } },
        { "a failed read counts as 50", { { "amixer", "case \"$1\" in get) exit 1;; esac" } }, change(5), "ok: 55%",
            { "amixer get Master", "amixer sset Master 55%", "amixer sset Master unmute" } },
    };
    run_cases(cases);
}

TEST(Mixer, StepsToggleAndBrightness)
{
    // The text is captured by value, because the returned lambda runs long after this call has
    // ended.
    auto step = [](std::string text) { return [text] { return step_volume(text); }; };
    auto bright = [](int32_t delta) { return [delta] { return step_brightness(delta); }; };
    // Each tool takes a step in its own form: wpctl gets the text unchanged, pactl wants the sign
    // in front, so "5%-" becomes -5%, and amixer keeps only the direction, so "10%+" becomes 5%+.
    // Once a tool is chosen its failure is the result and the next one is not tried. For
    // brightness zero counts as up, and INT32_MIN needs its size worked out in a wider type, as
    // 2147483648 does not fit an int32_t.
    const std::vector<Case> cases = {
        { "wpctl takes the step as is, up to 100", { { "wpctl", "" } }, step("10%-"), "ok: volume",
            { "wpctl set-volume -l 1.0 @DEFAULT_AUDIO_SINK@ 10%-" } },
        { "wpctl without PipeWire leaves the step to pactl", { { "wpctl", k_fails }, { "pactl", "" } }, step("5%+"), "ok: volume",
            { "pactl set-sink-volume @DEFAULT_SINK@ +5%" }, false },
        { "and the toggle", { { "wpctl", k_fails }, { "pactl", "" } }, toggle_mute, "ok: mute",
            { "pactl set-sink-mute @DEFAULT_SINK@ toggle" }, false },
        { "pactl down", { { "pactl", "" } }, step("5%-"), "ok: volume", { "pactl set-sink-volume @DEFAULT_SINK@ -5%" } },
        { "pactl empty steps down", { { "pactl", "" } }, step(""), "ok: volume", { "pactl set-sink-volume @DEFAULT_SINK@ -5%" } },
        { "amixer keeps 5", { { "amixer", "" } }, step("10%+"), "ok: volume", { "amixer sset Master 5%+" } },
        { "no mixer to step", {}, step("5%+"), "error: Нет wpctl, pactl или amixer", {} },
        { "present but failing wpctl is final", { { "wpctl", k_fails }, { "pactl", "" } }, toggle_mute,
            "error: no sound server", { "wpctl set-mute @DEFAULT_AUDIO_SINK@ toggle" } },
        { "pactl toggles", { { "pactl", "" } }, toggle_mute, "ok: mute", { "pactl set-sink-mute @DEFAULT_SINK@ toggle" } },
        { "no mixer to toggle", {}, toggle_mute, "error: Нет wpctl, pactl или amixer", {} },
        { "brightness down", { { "brightnessctl", "" } }, bright(-10), "ok: brightness", { "brightnessctl set 10%-" } },
        { "brightness zero", { { "brightnessctl", "" } }, bright(0), "ok: brightness", { "brightnessctl set 0%+" } },
        { "brightness extreme", { { "brightnessctl", "" } }, bright(INT32_MIN), "ok: brightness",
            { "brightnessctl set 2147483648%-" } },
        { "no brightnessctl", {}, bright(5), "error: Нужен brightnessctl", {} },
    };
    run_cases(cases);
}

TEST(Mixer, ReadingFillsTheMediaStatus)
{
    TempHome home;
    PipeWireSocket pipewire(home);
    FakeTools tools(home);
    // One script answers both subcommands. There is no pactl yet, so the sink's name has to come
    // from inspect and the list of sinks stays empty.
    tools.add("wpctl", "case \"$1\" in get-volume) " + print("Volume: 0.45 [MUTED]") + ";; inspect) "
            + print("  * node.description = \"Built-in Audio\"") + ";; esac");
    MediaStatus status;
    refresh_volume_status(status);
    EXPECT_EQ(status.volume, 45);
    EXPECT_TRUE(status.muted);
    EXPECT_EQ(status.sink, "Built-in Audio");
    EXPECT_TRUE(status.sinks.empty());

    // pactl names the sink when it answers, so wpctl's inspect is not run; its list replaces the sinks.
    tools.add("pactl", "case \"$1\" in get-default-sink) " + print("main") + ";; list) printf '0\\tmain\\tm\\n1\\tsecond\\tm\\n';; esac");
    // Drops the calls of the first refresh, so that the comparison below covers the second one
    // alone.
    tools.clear_calls();
    refresh_volume_status(status);
    EXPECT_EQ(status.sink, "main");
    EXPECT_EQ(status.sinks, (std::vector<std::string> { "main", "second" }));
    EXPECT_EQ(tools.calls(), (std::vector<std::string> { "wpctl get-volume @DEFAULT_AUDIO_SINK@",
                                 "pactl get-default-sink", "pactl list short sinks" }));

    // A failing read keeps the three fields; a failing list still empties the sinks.
    tools.add("wpctl", k_fails);
    // Adding a name again replaces its script, so from here on both tools fail.
    tools.add("pactl", k_fails);
    refresh_volume_status(status);
    EXPECT_EQ(status.volume, 45);
    EXPECT_EQ(status.sink, "main");
    EXPECT_TRUE(status.sinks.empty());
    // The refresh returns no error to its caller; the direct read is where the tool's message can
    // be seen.
    EXPECT_EQ(run_volume_command().error(), "no sound server");
}

// pactl as the mixer: the default sink's name and one listing of every sink, in the C locale, fill the
// status in two runs.
TEST(Mixer, PactlAloneFillsTheMediaStatusInTwoRuns)
{
    // There is no PipeWire socket and no wpctl here, which leaves pactl as the mixer.
    TempHome home;
    FakeTools tools(home);
    // This text becomes the format of the shell's printf, which turns \n and \t into line ends and
    // tabs and %% into one percent sign. It must not go through print(), which would write them
    // out literally.
    const std::string listing = "Sink #0\\n\\tName: main\\n\\tMute: no\\n\\tVolume: mono: 65536 / 100%% / 0 dB\\n"
                                "Sink #1\\n\\tName: second\\n\\tMute: yes\\n\\tVolume: mono: 19661 /  30%% / -31 dB\\n";
    // The arguments are matched as one string, so "list short sinks" would fail here. Without
    // LC_ALL=C the test in brackets fails, nothing is printed and the script ends with an error,
    // so the checks below also prove the locale.
    tools.add("pactl", "case \"$*\" in get-default-sink) echo second;; 'list sinks') [ \"$LC_ALL\" = C ] && printf '" + listing
            + "';; *) exit 1;; esac");
    MediaStatus status;
    refresh_volume_status(status);
    // The level is that of the sink named as default, second, and not the 100 % of main, which is
    // listed first.
    EXPECT_EQ(status.volume, 30);
    EXPECT_TRUE(status.muted);
    EXPECT_EQ(status.sink, "second");
    EXPECT_EQ(status.sinks, (std::vector<std::string> { "main", "second" }));
    auto calls = tools.calls();  // the two run side by side, in either order
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string> { "pactl get-default-sink", "pactl list sinks" }));

    // A default sink that is not listed keeps the three fields; a failing listing also empties the sinks.
    tools.add("pactl", "case \"$*\" in get-default-sink) echo gone;; 'list sinks') printf '" + listing + "';; esac");
    // No sink in the listing has 77, so finding it afterwards shows that the refresh left the
    // field alone.
    status.volume = 77;
    refresh_volume_status(status);
    EXPECT_EQ(status.volume, 77);
    EXPECT_EQ(status.sink, "second");
    EXPECT_EQ(status.sinks.size(), 2u);
    tools.add("pactl", k_fails);
    refresh_volume_status(status);
    EXPECT_EQ(status.volume, 77);
    EXPECT_TRUE(status.sinks.empty());
}

TEST(Mixer, DefaultSinkFallsBackToWpctlDescription)
{
    TempHome home;
    PipeWireSocket pipewire(home);
    FakeTools tools(home);
    // With no tool at all the answer is an empty name, not an error.
    EXPECT_EQ(default_sink_name(), "");
    // pactl is there but fails, so each name below can only come from wpctl's description.
    tools.add("pactl", "exit 3");
    tools.add("wpctl", print("* node.description = \"\""));
    EXPECT_EQ(default_sink_name(), "");
    tools.add("wpctl", print("* node.description = \"USB DAC\""));
    EXPECT_EQ(default_sink_name(), "USB DAC");
    tools.add("wpctl", k_fails);
    EXPECT_EQ(default_sink_name(), "");
}

TEST(Mixer, HungReadIsAFailedReadAfterFiveSeconds)
{
    TempHome home;
    FakeTools tools(home);
    // The exec puts sleep in place of the shell, so the process that gets stopped is the sleeping
    // one and no child is left holding the output open. Its 30 seconds lie well past the upper
    // bound below, so a read that waited for the tool to finish would fail the test.
    tools.add("amixer", "exec /bin/sleep 30");
    auto start = std::chrono::steady_clock::now();
    auto state = run_volume_command();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(state.ok());
    // The lower bound leaves 100 ms of slack under the five seconds and shows that the read did
    // not simply fail at once; the upper one leaves room for a busy machine.
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LT(took, std::chrono::seconds(10));
}
