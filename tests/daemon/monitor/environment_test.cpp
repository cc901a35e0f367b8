/*
 * Checks how the daemon finds out which outputs the desktop has and how it loads the vkms kernel
 * module. The output tests choose a desktop through environment variables and fake tools, except
 * one that asks a real Xvfb server. The vkms tests replace the module's directory and the system
 * checks, so they need neither root nor a matching kernel, and compare the commands run as well as
 * the error text.
 */
#include "monitor/environment.hpp"
#include "monitor/outputs.hpp"
#include "desktop_env.hpp"
#include "../desktop_tools.hpp"
#include "xvfb_screen.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(ListOutputs, DesktopProbeThenFallbacksThenTheDefault)
{
    const std::string xvfb = "if [ \"$1\" = --query ]; then printf 'Screen 0: minimum 1 x 1\\nscreen connected 1920x1080+0+0 0mm x 0mm\\n'; fi";
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::map<std::string, std::string> tools;
        std::string compositor;
        std::string first;  // name of the first output
        uint32_t width;
    };
    // The compositor comes from the variables and stays the same when the outputs come from
    // another tool: the last case is still "sway" although hyprctl supplied DP-4. A variable that
    // is set but empty counts as present, as the niri case shows. When the probes fail, a default
    // output "screen" of width 1280 is returned.
    const Case cases[] = {
        { "Xvfb", { { "DISPLAY", ":9" } }, { { "xrandr", xvfb } }, "x11", "screen", 1920 },
        { "GNOME lists xrandr's outputs", { { "XDG_CURRENT_DESKTOP", "ubuntu:GNOME" } }, { { "xrandr", xvfb } }, "gnome", "screen", 1920 },
        { "empty NIRI_SOCKET is niri; failing probes give the default", { { "NIRI_SOCKET", "" }, { "DISPLAY", ":9" } },
            { { "niri", "exit 1" }, { "xrandr", "exit 1" } }, "niri", "screen", 1280 },
        { "sway without outputs falls back to hyprctl", { { "SWAYSOCK", "/x" } },
            { { "swaymsg", "printf '[]'" }, { "hyprctl", "if [ \"$1\" = version ]; then exit 1; fi; printf '[{\"name\":\"DP-4\",\"width\":800}]'" } },
            "sway", "DP-4", 800 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        // Clears the variables of the desktop the tests really run under, which would otherwise
        // decide the detection; they come back at the end of each round.
        test::DesktopEnv desktop(c.env);
        test::FakeTools tools(home, c.tools);
        auto screen = list_outputs();
        EXPECT_EQ(screen.compositor, c.compositor);
        ASSERT_FALSE(screen.outputs.empty());
        EXPECT_EQ(screen.outputs[0].name, c.first);
        EXPECT_EQ(screen.outputs[0].width, c.width);
        EXPECT_TRUE(screen.outputs[0].primary) << "the output at the origin becomes primary";
    }
}

TEST(ListOutputs, XvfbIsOneScreenAtTheOrigin)
{
    test::TempHome home;
    test::DesktopEnv desktop;
    test::XvfbScreen screen(home.root());
    // A machine where Xvfb cannot be started skips the test instead of failing it.
    if (!screen.failure().empty())
        GTEST_SKIP() << screen.failure();
    auto listed = list_outputs();
    EXPECT_EQ(listed.compositor, "x11");
    ASSERT_EQ(listed.outputs.size(), 1u);
    const OutputInfo& o = listed.outputs[0];
    EXPECT_EQ(o.name, "screen");
    EXPECT_EQ(std::make_tuple(o.width, o.height, o.x, o.y, o.primary), std::make_tuple(1920u, 1080u, 0, 0, true));
}

struct VkmsCase {
    const char* name;
    bool loaded = false;
    bool available = true;
    std::string machine;
    std::string password;
    std::map<std::string, std::string> tools;
    std::string error;  // empty: success
    // The exact commands in order; left empty, it demands that no tool ran at all.
    std::vector<std::string> calls;
};

TEST(LoadVkms, TriesEachWayAndKeepsThePasswordOffCommandLines)
{
    // sudo loads the module only with the right password on its standard input.
    const std::string sudo = "if [ \"$1\" = -n ]; then echo 'a password is required' >&2; exit 1; fi\n"
                             "read line; if [ \"$line\" = 'open sesame' ]; then : > \"$VKMS_DIR\"; exit 0; fi\n"
                             "echo 'Sorry, try again.' >&2; exit 1";
    const std::string fails = "exit 1";
    // The order to keep is: already loaded, module missing, plain modprobe, sudo without a
    // password, and then either sudo reading the given password or, with none given, pkexec if it
    // exists. The double space after -p is an empty prompt argument. A case without calls must be
    // decided before any tool runs.
    const VkmsCase cases[] = {
        { .name = "already loaded", .loaded = true, .tools = { { "modprobe", fails } } },
        { .name = "no module on a virtual machine", .available = false, .machine = "kvm",
            .error = "в ядре этой машины (kvm) нет модуля vkms: установите linux-modules-extra или ядро с vkms и повторите" },
        { .name = "no module", .available = false,
            .error = "в ядре нет модуля vkms: установите linux-modules-extra для своего ядра и повторите" },
        { .name = "modprobe alone", .tools = { { "modprobe", ": > \"$VKMS_DIR\"" } }, .calls = { "modprobe vkms num_outputs=1" } },
        { .name = "password through sudo's input", .password = "open sesame", .tools = { { "modprobe", fails }, { "sudo", sudo } },
            .calls = { "modprobe vkms num_outputs=1", "sudo -n modprobe vkms num_outputs=1", "sudo -S -p  modprobe vkms num_outputs=1" } },
        { .name = "wrong password", .password = "guess", .tools = { { "modprobe", fails }, { "sudo", sudo } },
            .error = "не удалось загрузить vkms: Sorry, try again.",
            .calls = { "modprobe vkms num_outputs=1", "sudo -n modprobe vkms num_outputs=1", "sudo -S -p  modprobe vkms num_outputs=1" } },
        { .name = "pkexec refused", .tools = { { "modprobe", fails }, { "sudo", sudo }, { "pkexec", "echo 'Not authorized' >&2; exit 127" } },
            .error = "не удалось загрузить vkms: Not authorized",
            .calls = { "modprobe vkms num_outputs=1", "sudo -n modprobe vkms num_outputs=1", "pkexec modprobe vkms num_outputs=1" } },
        { .name = "no way left", .tools = { { "modprobe", fails }, { "sudo", sudo } },
            .error = "для vkms нужен root: введите пароль sudo в мастере или выполните `sudo modprobe vkms num_outputs=1`",
            .calls = { "modprobe vkms num_outputs=1", "sudo -n modprobe vkms num_outputs=1" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::FakeTools tools(home, c.tools);
        // This path stands for the loaded module: it exists beforehand in the "already loaded"
        // case, and a fake that succeeds creates it through VKMS_DIR.
        auto module = home.root() / "vkms";
        ::setenv("VKMS_DIR", module.c_str(), 1);
        if (c.loaded)
            test::write_text(module, "");
        // The lambdas refer to the current case, so the system object must not outlive this round.
        VkmsSystem system { .module_dir = module, .available = [&] { return c.available; }, .virtual_machine = [&] { return c.machine; } };
        auto loaded = load_vkms(c.password, system);
        ::unsetenv("VKMS_DIR");
        EXPECT_EQ(loaded.ok() ? std::string() : loaded.error(), c.error);
        EXPECT_EQ(tools.calls(), c.calls);
        // An empty password would be found at position 0 of every command, so a control character
        // that no expected command contains is searched for instead.
        for (const auto& call : tools.calls())
            EXPECT_EQ(call.find(c.password.empty() ? "\x01" : c.password), std::string::npos) << call;
    }
}

}  // namespace
}  // namespace trv
