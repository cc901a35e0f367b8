/*
 * Sends power requests through the API route with fake desktop tools in place of the real ones,
 * then compares four things: the status, the reply body, the command lines the tools received and
 * the event log. The table covers the order in which tools are tried, what happens when one fails
 * or is absent, and bodies that name no known action. A success leaves one log line and a refusal
 * leaves none.
 */
#include "../desktop_tools.hpp"

#include <gtest/gtest.h>
#include <map>

using trv::test::ApiState;
using trv::test::FakeTools;
using trv::test::TempHome;

namespace {

// A failing tool that explains itself on stderr. Where the reply quotes a reason, that text is
// used ("loginctl: not running"); a tool that exits silently is reported by its code instead, as
// in "xset: код 2".
constexpr const char* k_fails = "echo 'not running' >&2; exit 1";

struct Case {
    const char* name;
    // An empty script is a tool that succeeds. A tool missing from the map counts as not
    // installed, so the route must pass over it without a call.
    std::map<std::string, std::string> tools;  // fake name -> its script
    std::string body;
    unsigned status;
    std::string reply;
    // The exact command lines in call order, which shows both the fallback order and that nothing
    // runs after the first success.
    std::vector<std::string> calls;
    std::string logged;  // the event-log line of a success
};

}  // namespace

TEST(PowerRoute, ActionsRunTheFirstSuitableToolAndAnswer)
{
    // The order of preference can be read from the rows: with both systemctl and loginctl present,
    // suspend calls systemctl alone, and loginctl serves only when systemctl is absent. Refused
    // actions expect an empty call list, so input that is not recognised must not start a tool.
    const Case cases[] = {
        { "screen off falls through a failing compositor", { { "niri", k_fails }, { "swaymsg", "" }, { "xset", "" } },
            R"({"action":" Screen_OFF "})", 200, R"({"message":"экран выключен","ok":true})",
            { "niri msg action power-off-monitors", "swaymsg output * power off" },
            "Питание: screen_off (экран выключен)" },
        { "screen off without xset after failures", { { "hyprctl", k_fails } }, R"({"action":"display_off"})", 400,
            R"({"error":"Композитор не умеет выключать экран"})", { "hyprctl dispatch dpms off" } },
        { "xset has the last word", { { "swaymsg", k_fails }, { "xset", "exit 2" } }, R"({"action":"monitor_off"})", 400,
            R"({"error":"xset: код 2"})", { "swaymsg output * power off", "xset dpms force off" } },
        { "lock through loginctl", { { "loginctl", "" }, { "xdg-screensaver", "" } }, R"({"action":"lock"})", 200,
            R"({"message":"заблокировано","ok":true})", { "loginctl lock-session" }, "Питание: lock (заблокировано)" },
        { "lock falls back to xdg-screensaver", { { "loginctl", k_fails }, { "xdg-screensaver", "" } },
            R"({"action":"lock"})", 200, R"({"message":"заблокировано","ok":true})",
            { "loginctl lock-session", "xdg-screensaver lock" }, "Питание: lock (заблокировано)" },
        { "lock keeps loginctl's reason", { { "loginctl", k_fails } }, R"({"action":"lock"})", 400,
            R"({"error":"Нет loginctl или xdg-screensaver: loginctl: not running"})", { "loginctl lock-session" } },
        { "lock without tools", {}, R"({"action":"lock"})", 400, R"({"error":"Нет loginctl или xdg-screensaver"})", {} },
        { "suspend", { { "systemctl", "" }, { "loginctl", "" } }, R"({"action":"sleep"})", 200,
            R"({"message":"сон","ok":true})", { "systemctl suspend" }, "Питание: sleep (сон)" },
        { "suspend through loginctl", { { "loginctl", "" } }, R"({"action":"suspend"})", 200,
            R"({"message":"сон","ok":true})", { "loginctl suspend" }, "Питание: sleep (сон)" },
        { "suspend without tools", {}, R"({"action":"suspend"})", 400, R"({"error":"Нужен systemctl или loginctl"})", {} },
        { "reboot", { { "systemctl", "" } }, R"({"action":"RESTART"})", 200, R"({"message":"перезагрузка","ok":true})",
            { "systemctl reboot" }, "Питание: reboot (перезагрузка)" },
        { "power off fails", { { "systemctl", "exit 1" } }, R"({"action":"power_off"})", 400,
            R"({"error":"systemctl: код 1"})", { "systemctl poweroff" } },
        { "power off without systemctl", { { "loginctl", "" } }, R"({"action":"shutdown"})", 400,
            R"({"error":"Нужен systemctl"})", {} },
        { "hyphen is not an underscore", { { "systemctl", "" } }, R"({"action":"Power-Off"})", 400,
            R"({"error":"Неизвестное действие питания"})", {} },
        { "action not a string", { { "systemctl", "" } }, R"({"action":5})", 400,
            R"({"error":"Неизвестное действие питания"})", {} },
        { "empty object", {}, "{}", 400, R"({"error":"Неизвестное действие питания"})", {} },
        { "not an object", {}, R"(["lock"])", 400, R"({"error":"Неизвестное действие питания"})", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a home, a state and tools of its own, so calls and log lines from one row
        // cannot be counted in another.
        TempHome home;
        ApiState api;  // before the fakes: building the state probes the desktop's tools
        FakeTools tools(home, c.tools);
        auto reply = api.post("/api/v1/power", c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.reply);
        EXPECT_EQ(tools.calls(), c.calls);
        // Read after the reply, when the route has already written its line.
        auto logged = api.log_messages();
        // The streamed front() is evaluated only if the expectation fails, so an empty log is not
        // dereferenced.
        if (c.logged.empty())
            EXPECT_TRUE(logged.empty()) << logged.front();
        else
            EXPECT_EQ(logged, std::vector<std::string> { c.logged });
    }
}

TEST(PowerRoute, UnreadableBodyAnswersTheReadersText)
{
    // No tool calls are compared here, so it does not matter that the fakes exist before the state
    // is built.
    TempHome home;
    FakeTools tools(home);
    ApiState api;
    auto reply = api.post("/api/v1/power", "{action");
    EXPECT_EQ(reply.status, 400u);
    // Only the prefix is fixed. What follows is the parser's own description, whose wording is not
    // this route's to promise.
    EXPECT_TRUE(reply.body.starts_with(R"({"error":"JSON: )")) << reply.body;
}
