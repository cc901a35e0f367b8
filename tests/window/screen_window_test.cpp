// The screen page as a user meets it on an X server: the guided card from the first visit to a running
// mirror with its preview and back, and preparing vkms with stand-ins for the root tools.
#include "window_fixture.hpp"

#include "pairing/lib/auth.hpp"

#include <nlohmann/json.hpp>


namespace trv::test {
namespace {

// The share of a colour (within a small distance) in a region of a screenshot (0 to 1).
double colour_share(const std::filesystem::path& png, int x, int y, int width, int height, const std::string& colour)
{
    std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
    auto out = run_capture("convert", { png.string(), "-crop", geometry, "+repage", "-fuzz", "12%", "-fill", "black", "+opaque",
                                          colour, "-fill", "white", "-opaque", colour, "-format", "%[fx:mean]", "info:" });
    return out.ok() ? std::atof(out->c_str()) : 0;
}

TEST_F(WindowTest, ScreenPageRunsAMirrorWithItsPreviewAndStopsIt)
{
    const std::string token(48, 'c');
    write_config("api_token = \"" + token + "\"\napi_password_hash = \"" + hash_password("pass") + "\"\n");
    auto daemon = start({}, { { "TRV_PAGE", "screen" } });
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    // Set while the daemon holds a connection: the server resets the root when its last client leaves.
    ASSERT_TRUE(run_process({ .program = "xsetroot", .args = { "-solid", "red" } }).ok());
    std::string tools = wait_for_text(*window, 236, 357, 400, 28, "инструменты");
    ASSERT_NE(tools.find("инструменты"), std::string::npos) << "the tools card: " << tools;

    // The guided card's words and buttons are clicked where they are drawn in the 1180 × 790 window (no
    // readiness block in mirror mode).
    display.click(544, 238);                     // the mirror card's description, "копия ..."
    display.click(278, 306);                     // "next" of step 0
    display.click(341, 282);                     // "next" of step 1
    display.click(341, 334);                     // "next" of step 2
    // "refresh outputs" probes the desktop again on the window thread; its toast can come after the
    // readable moment on a busy machine, so only the click is made here.
    display.click(585, 210);

    display.click(444, 210);  // "config hint"
    display.click(1046, 262);  // its "копировать"
    auto idle = nlohmann::json::parse(api("GET", "/api/v1/monitor", "", token).second, nullptr, false);
    const std::string hint = idle.value("config_hint", std::string("?"));
    EXPECT_TRUE(eventually([&] { return display.clipboard() == hint; }, 10s)) << display.clipboard();

    // The screen starts and stops in the background; the API tells when it has.
    auto running = [&] {
        auto status = nlohmann::json::parse(api("GET", "/api/v1/monitor", "", token).second, nullptr, false);
        return status.is_object() && status.value("running", false);
    };
    // The start and stop toasts' texts are checked where the window takes the job's result (jobs_test); read
    // back from the screen here they were missed on a busy machine.
    display.click(306, 214);  // "start the screen"
    EXPECT_TRUE(eventually(running, 30s));
    // The live card ("в эфире") takes the guided card's place at the top of the page.
    std::string live = wait_for_text(*window, 236, 136, 400, 30, "эфире");
    ASSERT_NE(live.find("эфире"), std::string::npos) << "the live card: " << live;
    std::string monitor = toml_table(wait_for_config("mode = \"mirror\""), "monitor");
    EXPECT_EQ(toml_value(monitor, "mode"), "mirror") << monitor;
    // The backend asked for is kept, as a start through the API keeps it; the status shows the one applied.
    EXPECT_EQ(toml_value(monitor, "backend"), "auto") << monitor;

    // The capture sees the red root window around the daemon's window: the preview shows red.
    double red = 0;
    eventually([&] { return (red = colour_share(display.screenshot(*window, "preview"), 214, 120, 900, 660, "#ff0000")) > 0.01; }, 20s, 500ms);
    EXPECT_GT(red, 0.01) << "no red in the preview";

    display.click(1090, 156);  // "stop" at the live card's right end
    EXPECT_TRUE(eventually([&] { return !running(); }, 30s));
    EXPECT_TRUE(eventually([&] { return (live = display.read_text(display.screenshot(*window, "stopped"), 236, 136, 400, 30)).find("эфире") == std::string::npos; }, 20s, 300ms))
        << "the live card is gone: " << live;
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

// A root tool stand-in: records its arguments and input, then runs the script (its last argument) in a
// mount namespace of its own where both /etc folders are empty memory file systems, and copies what the
// script wrote into `out`. The machine's /etc is never written.
std::string root_tool(const std::string& name, const std::filesystem::path& out)
{
    std::string o = out.string();
    return "printf '%s\\n' \"$*\" >> '" + o + "/" + name + ".args'\n"
        "if [ \"$1\" = -n ]; then echo 'sudo: a password is required' >&2; exit 1; fi\n"
        "if [ \"$1\" = -S ]; then cat > '" + o + "/stdin'; fi\n"
        "for script; do :; done\n"
        "exec unshare -m sh -e -c 'mount -t tmpfs none /etc/modules-load.d; mount -t tmpfs none /etc/modprobe.d; sh -c \"$1\"; "
        "cp /etc/modules-load.d/torvaline.conf " + o + "/modules-load; cp /etc/modprobe.d/torvaline.conf " + o + "/modprobe' x \"$script\"";
}

TEST_F(WindowTest, ScreenPagePreparesVkmsThroughSudoPkexecOrSaysWhyNot)
{
    auto out = home.root() / "root-tools";
    std::filesystem::create_directories(out);
    home.add_tool("modinfo", "echo /lib/modules/vkms.ko");
    home.add_tool("sudo", root_tool("sudo", out));
    // The daemon runs with /sys/module of its own, where the stand-in modprobe can "load" the module.
    home.add_tool("modprobe", "mkdir -p /sys/module/vkms");
    std::map<std::string, std::string> env = { { "DISPLAY", display.name() }, { "TRV_PAGE", "screen" } };
    DaemonProcess daemon({}, home.root(), env, { "/usr/bin/unshare", "-m", "sh", "-c", "mount -t tmpfs none /sys/module && exec \"$@\"", "x" });
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon.err();
    display.click(278, 306);  // "next" of step 0
    display.click(341, 282);  // "next" of step 1: extend + auto shows the vkms block

    display.click(370, 370);  // the masked password field
    ASSERT_TRUE(display.type("pw"));
    display.click(560, 372);  // "prepare vkms"
    std::string toast = wait_for_text(*window, 290, 700, 600, 50, "автозагрузку");
    EXPECT_NE(toast.find("vkms загружен и включён в автозагрузку"), std::string::npos) << toast;
    const std::string script = "mkdir -p /etc/modules-load.d /etc/modprobe.d && printf 'vkms\\n' > /etc/modules-load.d/torvaline.conf && "
                               "printf 'options vkms num_outputs=1\\n' > /etc/modprobe.d/torvaline.conf";
    EXPECT_EQ(read_text(out / "sudo.args"), "-S -p  sh -c " + script + "\n");
    EXPECT_EQ(read_text(out / "stdin"), "pw\n");
    EXPECT_EQ(read_text(out / "modules-load"), "vkms\n");
    EXPECT_EQ(read_text(out / "modprobe"), "options vkms num_outputs=1\n");

    display.click(370, 370);
    display.key("ctrl+a");
    display.key("BackSpace");
    home.add_tool("pkexec", root_tool("pkexec", out));
    display.click(560, 372);
    EXPECT_EQ(wait_for_file(out / "pkexec.args", "\n"), "sh -c " + script + "\n");

    std::filesystem::remove(home.bin() / "pkexec");
    // The pkexec run's own answer may still come after the next one on a busy machine and cover it with
    // its toast: press again until the answer to a run without pkexec and password is the one shown.
    EXPECT_TRUE(eventually([&] {
        display.click(560, 372);
        toast = display.read_text(display.screenshot(*window, "no-pkexec"), 290, 700, 600, 50);
        return toast.find("a password is required") != std::string::npos;
    }, 90s, 2s)) << toast;
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon.wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
