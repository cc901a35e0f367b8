/*
 * Posts commands to the remote endpoint of the daemon's API and checks the status, the exact reply
 * text, the command lines the tools recorded and the log messages. Most cases are table rows
 * handed to one runner, which builds a new home, configuration and set of fake tools for each row
 * before it posts. The fake web server belongs to the fixture instead, so it gathers requests over
 * a whole test and is read after the loop. A separate timed test covers a launcher that leaves a
 * process running.
 */
#include "../desktop_tools.hpp"
#include "fake_forge.hpp"

#include "state.hpp"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

using trv::test::ApiState;
using trv::test::FakeTools;
using trv::test::TempHome;

namespace {

// Script for a fake tool that fails with a message on stderr. As gtk-launch it makes the launch
// command go on to xdg-open; when that fails too, the reply carries the second tool's stderr and
// not this text.
constexpr const char* k_fails = "echo 'no such thing' >&2; exit 1";

// The demo addon that each case finds installed. Names in braces are filled from the addon's
// configured values. `dim` gives its action as an array and `nothing` gives none, which still
// answers ok. `{missing}` has no configured value, and the case that uses it expects a refusal, so
// the https address after it is not opened.
constexpr const char* k_manifest = R"({"id":"demo","name":"Demo","daemon":{"actions":[
  {"id":"hello","action":{"kind":"shell","command":"echo {name}"}},
  {"id":"quote","action":{"kind":"shell","command":"printf '%s|%s\n' {show} \"{settings.show}\""}},
  {"id":"nothing"},
  {"id":"open","action":{"kind":"launch","target":"{app}"}},
  {"id":"down","action":{"kind":"volume","delta":-5}},
  {"id":"loud","action":{"kind":"volume_set","percent":150}},
  {"id":"mute","action":{"kind":"mute"}},
  {"id":"dim","action":["brightness_set",40]},
  {"id":"play","action":{"kind":"media","command":"play_pause"}},
  {"id":"type","action":{"kind":"key","combo":"ctrl+{name}"}},
  {"id":"page","action":{"kind":"page","page":"home"}},
  {"id":"nested","action":{"kind":"remote","command":"volume_up"}},
  {"id":"light","action":{"kind":"ha","domain":"light","service":"toggle","entity":"light.a"}},
  {"id":"site","action":{"kind":"url","url":"{site}"}},
  {"id":"nosite","action":{"kind":"url","url":"{missing}https://x"}},
  {"id":"hook","action":{"kind":"http","method":"post","url":"{hook}","headers":{"X-Name":"{name}"},"body":"{\"n\":{flag}}"}}
]}})";

// One request with everything it should cause. The lists are compared whole and in order, so an
// extra tool call or log line fails the case just as a missing one does.
struct Case {
    const char* name;
    std::map<std::string, std::string> tools;  // fakes; "sh" is the real shell
    std::string body;
    unsigned status;
    std::string reply;
    std::vector<std::string> calls;
    std::vector<std::string> logged;
    bool any_log = false;  // the screen's own lines depend on the desktop the test runs under
};

// Goes through the JSON library so that quotes and control characters in the text are escaped: the
// line break in the trimmed volume case reaches the daemon inside the string.
std::string command(std::string_view text) { return nlohmann::json { { "command", text } }.dump(); }

// `web` has to stay above `hook`, since members are initialised in order of declaration and `hook`
// is built by a call on `web`. The served body has a space on each side, and the reply is expected
// to show it trimmed.
struct RemoteFixture : testing::Test {
    trv::test::FakeForge web;
    std::string hook = web.add_file("/hook", { .body = " stored " });

    // Each case in a home of its own, whose PATH holds only the case's tools.
    void run(const Case& c)
    {
        SCOPED_TRACE(c.name);
        TempHome home;
        trv::test::PipeWireSocket pipewire(home);  // a fake wpctl serves while PipeWire runs
        trv::test::write_text(home.config() / "addons" / "demo" / "addon.json", k_manifest);
        ApiState api;
        auto& config = api.state().config->value;
        // `ghost` is switched on but has no folder, which separates the error for an addon that is
        // not installed from the one for an addon that is switched off.
        config.addons.enabled = { "demo", "ghost" };
        // The `show` value holds an ampersand, both kinds of quote and `$x`, each of which means
        // something to a shell; the quote case expects it back unchanged from both placeholders.
        // `flag` is a boolean, so it lands in the request body as a bare `true`.
        config.addons.values["demo"] = { { "name", "Bob" }, { "show", "Tom & Jerry's \"$x\"" }, { "app", "demo.desktop" },
            { "site", "https://example.org/p" }, { "hook", hook }, { "flag", true } };
        FakeTools tools(home);
        // The `sh` key is a switch: its script text is ignored and the real shell is added,
        // because the shell actions have to run their command line for real.
        for (const auto& [name, script] : c.tools) {
            if (name == "sh")
                tools.add_real("sh");
            else
                tools.add(name, script);
        }
        auto reply = api.post("/api/v1/remote", c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.reply);
        // The opener is started without being waited for, and a fake writes its record in more than one
        // step: wait for the whole record.
        for (int i = 0; i < 250 && tools.calls() != c.calls; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The wait above ends after 250 rounds of 20 ms, about 5 seconds, so a call that does not
        // come is reported here with both lists.
        EXPECT_EQ(tools.calls(), c.calls);
        if (!c.any_log) {
            EXPECT_EQ(api.log_messages(), c.logged);
        }
    }
};

}  // namespace

TEST_F(RemoteFixture, AddonActionsOfEveryKind)
{
    // A successful reply is the addon's name followed by the result. `down` has delta -5, which
    // becomes `5%-` with a limit of 1.0, while `loud` sets 150% with no limit. The id is not
    // trimmed, so ` demo` counts as another addon; what follows its colon stays whole, so
    // `addon:demo:b:c` looks for the action `b:c`. Refused actions call no tool and log nothing,
    // even when a tool is present.
    const Case cases[] = {
        { "shell", { { "sh", "" } }, command("addon:demo:hello"), 200, R"({"message":"Demo: Bob","ok":true})", {},
            { "Аддон Demo: hello -> Bob", "Удалённая команда: addon:demo:hello" } },
        { "shell values stay literal", { { "sh", "" } }, command("addon:demo:quote"), 200,
            R"({"message":"Demo: Tom & Jerry's \"$x\"|Tom & Jerry's \"$x\"","ok":true})", {},
            { R"(Аддон Demo: quote -> Tom & Jerry's "$x"|Tom & Jerry's "$x")", "Удалённая команда: addon:demo:quote" } },
        { "no action key is none", {}, command("addon:demo:nothing"), 200, R"({"message":"Demo: ok","ok":true})", {},
            { "Аддон Demo: nothing -> ok", "Удалённая команда: addon:demo:nothing" } },
        { "launch", { { "gtk-launch", "" } }, command("addon:demo:open"), 200, R"({"message":"Demo: launched","ok":true})",
            { "gtk-launch demo.desktop" }, { "Аддон Demo: open -> launched", "Удалённая команда: addon:demo:open" } },
        { "volume step", { { "wpctl", "" } }, command("addon:demo:down"), 200, R"({"message":"Demo: volume","ok":true})",
            { "wpctl set-volume -l 1.0 @DEFAULT_AUDIO_SINK@ 5%-" }, { "Аддон Demo: down -> volume", "Удалённая команда: addon:demo:down" } },
        { "volume set uncapped", { { "wpctl", "" } }, command("addon:demo:loud"), 200, R"({"message":"Demo: volume","ok":true})",
            { "wpctl set-volume @DEFAULT_AUDIO_SINK@ 150%" }, { "Аддон Demo: loud -> volume", "Удалённая команда: addon:demo:loud" } },
        { "volume set needs wpctl", { { "pactl", "" } }, command("addon:demo:loud"), 400, R"({"error":"Нужен wpctl"})", {}, {} },
        { "brightness set", { { "brightnessctl", "" } }, command("addon:demo:dim"), 200,
            R"({"message":"Demo: brightness","ok":true})", { "brightnessctl set 40%" },
            { "Аддон Demo: dim -> brightness", "Удалённая команда: addon:demo:dim" } },
        { "media", { { "playerctl", "" } }, command("addon:demo:play"), 200, R"({"message":"Demo: play-pause","ok":true})",
            { "playerctl play-pause" }, { "Аддон Demo: play -> play-pause", "Удалённая команда: addon:demo:play" } },
        { "key through ydotool", { { "ydotool", "" } }, command("addon:demo:type"), 200, R"({"message":"Demo: key","ok":true})",
            { "ydotool key ctrl+Bob" }, { "Аддон Demo: type -> key", "Удалённая команда: addon:demo:type" } },
        { "key without tools", {}, command("addon:demo:type"), 400, R"({"error":"Нужен wtype или ydotool"})", {}, {} },
        { "page refused", {}, command("addon:demo:page"), 400, R"({"error":"Страницы деки не работают на компьютере"})", {}, {} },
        { "nested refused", { { "wpctl", "" } }, command("addon:demo:nested"), 400,
            R"({"error":"Вложенные удалённые команды запрещены"})", {}, {} },
        { "ha refused", {}, command("addon:demo:light"), 400, R"({"error":"Home Assistant выполняется на деке"})", {}, {} },
        { "url", { { "xdg-open", "" } }, command("addon:demo:site"), 200, R"({"message":"Demo: opened","ok":true})",
            { "xdg-open https://example.org/p" }, { "Аддон Demo: site -> opened", "Удалённая команда: addon:demo:site" } },
        { "url scheme", { { "xdg-open", "" } }, command("addon:demo:nosite"), 400,
            R"({"error":"Можно открывать только http(s) ссылки"})", {}, {} },
        { "http", {}, command("addon:demo:hook"), 200, R"({"message":"Demo: stored","ok":true})", {},
            { "Аддон Demo: hook -> stored", "Удалённая команда: addon:demo:hook" } },
        { "not enabled", {}, command("addon:other:hello"), 400, R"({"error":"Аддон other выключен"})", {}, {} },
        { "untrimmed id", {}, command("addon: demo:hello"), 400, R"({"error":"Аддон  demo выключен"})", {}, {} },
        { "not installed", {}, command("addon:ghost:x"), 400, R"({"error":"Нет аддона ghost"})", {}, {} },
        { "no such action", {}, command("addon:demo:b:c"), 400, R"({"error":"Нет действия b:c у аддона demo"})", {}, {} },
        { "no action id", {}, command("addon:demo"), 400, R"({"error":"Формат: addon:<id>:<action>"})", {}, {} },
    };
    for (const auto& c : cases)
        run(c);
    auto sent = web.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("X-Name"), "Bob");
    // The template is `{"n":{flag}}`: the outer braces and the key pass through, and just the
    // known name in braces is replaced.
    EXPECT_EQ(sent[0].body, R"({"n":true})");
}

TEST_F(RemoteFixture, CommandsAndTheirRefusals)
{
    const Case cases[] = {
        { "volume up trimmed", { { "wpctl", "" } }, command(" volume_up\n"), 200, R"({"message":"volume","ok":true})",
            { "wpctl set-volume -l 1.0 @DEFAULT_AUDIO_SINK@ 5%+" }, { "Удалённая команда: volume_up" } },
        { "volume down", { { "wpctl", "" } }, command("volume_down"), 200, R"({"message":"volume","ok":true})",
            { "wpctl set-volume -l 1.0 @DEFAULT_AUDIO_SINK@ 5%-" }, { "Удалённая команда: volume_down" } },
        { "mute", { { "wpctl", "" } }, command("volume_mute"), 200, R"({"message":"mute","ok":true})",
            { "wpctl set-mute @DEFAULT_AUDIO_SINK@ toggle" }, { "Удалённая команда: volume_mute" } },
        { "media prev", { { "playerctl", "" } }, command("media_prev"), 200, R"({"message":"previous","ok":true})",
            { "playerctl previous" }, { "Удалённая команда: media_prev" } },
        { "media play pause", { { "playerctl", "" } }, command("media_play_pause"), 200,
            R"({"message":"play-pause","ok":true})", { "playerctl play-pause" }, { "Удалённая команда: media_play_pause" } },
        { "power in capitals", { { "loginctl", "" } }, command("LOCK"), 200, R"({"message":"заблокировано","ok":true})",
            { "loginctl lock-session" }, { "Удалённая команда: LOCK" } },
        { "open https", { { "xdg-open", "" } }, command("open:  https://example.org "), 200, R"({"message":"opened","ok":true})",
            { "xdg-open https://example.org" }, { "Удалённая команда: open:  https://example.org" } },
        { "open steam", { { "xdg-open", "" } }, command("open:steam://run/1"), 200, R"({"message":"opened","ok":true})",
            { "xdg-open steam://run/1" }, { "Удалённая команда: open:steam://run/1" } },
        { "open capital scheme", { { "xdg-open", "" } }, command("open:HTTPS://a"), 400,
            R"({"error":"Можно открывать только http(s) или steam ссылки"})", {}, {} },
        { "open alone", {}, command("open:"), 400, R"({"error":"Можно открывать только http(s) или steam ссылки"})", {}, {} },
        { "launch", { { "gtk-launch", "" } }, command("launch:org.gnome.Calculator"), 200, R"({"message":"launched","ok":true})",
            { "gtk-launch org.gnome.Calculator" }, { "Удалённая команда: launch:org.gnome.Calculator" } },
        { "launch falls back", { { "gtk-launch", k_fails }, { "xdg-open", "" } }, command("launch:calc"), 200,
            R"({"message":"launched","ok":true})", { "gtk-launch calc", "xdg-open calc" }, { "Удалённая команда: launch:calc" } },
        { "launch both fail", { { "gtk-launch", k_fails }, { "xdg-open", "echo 'cannot open' >&2; exit 4" } },
            command("launch:calc"), 400, R"({"error":"cannot open"})", { "gtk-launch calc", "xdg-open calc" }, {} },
        { "launch option-like", { { "gtk-launch", "" } }, command("launch:--version"), 400,
            R"({"error":"Недопустимое имя приложения"})", {}, {} },
        { "launch with slash", { { "gtk-launch", "" } }, command("launch:a/b"), 400, R"({"error":"Недопустимое имя приложения"})", {}, {} },
        { "launch empty", {}, command("launch: "), 400, R"({"error":"Недопустимое имя приложения"})", {}, {} },
        { "monitor stop", {}, command("monitor_stop"), 200, R"({"message":"screen stopped","ok":true})", {},
            { "Удалённая команда: monitor_stop" } },
        { "monitor start without a capture tool", {}, command("monitor_start"), 400,
            R"({"error":"Не найден инструмент захвата: установите grim (Wayland) или ffmpeg."})", {}, {}, true },
        { "empty object", {}, "{}", 400, R"({"error":"Пустая команда"})", {}, {} },
        { "number command", {}, R"({"command":5})", 400, R"({"error":"Пустая команда"})", {}, {} },
        { "string body", {}, R"("volume_up")", 400, R"({"error":"Пустая команда"})", {}, {} },
        { "capital word", { { "wpctl", "" } }, command("VOLUME_UP"), 400, R"({"error":"Неизвестная команда"})", {}, {} },
        { "media play", { { "playerctl", "" } }, command("media_play"), 400, R"({"error":"Неизвестная команда"})", {}, {} },
    };
    for (const auto& c : cases)
        run(c);
}

// The fake launcher leaves a `sleep 30` in the background that inherits its output, so a caller
// reading that output to its end would wait 30 seconds. The reply must come within one.
TEST(RemoteCommand, ALauncherHoldingItsOutputDoesNotHoldTheReply)
{
    TempHome home;
    ApiState api;
    // `xdg-open` is there to be caught if the launch falls back; `sleep` is given by its full path
    // because PATH holds just the fakes.
    FakeTools tools(home, { { "gtk-launch", "/bin/sleep 30 &" }, { "xdg-open", "" } });
    auto started = std::chrono::steady_clock::now();
    auto reply = api.post("/api/v1/remote", command("launch:slow.app"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(reply.body, R"({"message":"launched","ok":true})");
    EXPECT_EQ(tools.calls(), std::vector<std::string> { "gtk-launch slow.app" });
}
