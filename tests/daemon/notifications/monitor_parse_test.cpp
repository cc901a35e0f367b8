/*
 * Feeds printed dbus-monitor text to the line parser and checks which Notify calls come out, with
 * their strings, urgency and the id taken from the reply. The parse helper plays the part of the
 * reader: it cuts the text into lines, collects a call whenever feed hands one back, and asks
 * finish for one still pending. The helper functions for escapes, header fields and delays are
 * tested on their own.
 */
#include "notifications/monitor_parse.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

std::vector<MonitoredNotify> parse(std::string_view output)
{
    MonitorParser parser;
    std::vector<MonitoredNotify> calls;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // A last line without a line feed is still fed.
        if (end == std::string_view::npos)
            end = output.size();
        // Lines go in without their line feed, so the parser itself has to put it back inside a
        // string that spans lines.
        if (auto call = parser.feed(output.substr(start, end - start)))
            calls.push_back(*call);
        start = end + 1;
    }
    // Without this step a call that is still waiting when the text ends would be lost, as with the
    // cases below that have no reply.
    if (auto call = parser.finish())
        calls.push_back(*call);
    return calls;
}

// The layout dbus-monitor 1.14 prints for notify-send, a line feed in the body included.
constexpr std::string_view k_measured =
    "method call time=1.2 sender=:1.7 -> destination=org.freedesktop.Notifications serial=9 path=/org/freedesktop/Notifications; "
    "interface=org.freedesktop.Notifications; member=Notify\n"
    "   string \"My App\"\n"
    "   uint32 0\n"
    "   string \"\"\n"
    "   string \"<b>Hi</b>\"\n"
    "   string \"two\n"
    "\n"
    "lines\"\n"
    "   array [\n"
    "   ]\n"
    "   array [\n"
    "      dict entry(\n"
    "         string \"urgency\"\n"
    "         variant             byte 2\n"
    "      )\n"
    "   ]\n"
    "   int32 -1\n"
    "method return time=1.3 sender=:1.8 -> destination=:1.7 serial=4 reply_serial=9\n"
    "   uint32 41\n"
    "   uint32 42\n"
    "signal time=1.4 sender=org.freedesktop.DBus -> destination=:1.7 serial=5 path=/; member=NameLost\n";

TEST(MonitorParser, ReadsTheMeasuredLayout)
{
    auto calls = parse(k_measured);
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    EXPECT_EQ(call.serial, "9");
    // Strings are collected in printed order wherever they stand, so the empty argument keeps its
    // place and the hint key "urgency" is in the list too. The blank line inside the body survives
    // as a second line feed.
    EXPECT_EQ(call.strings, (std::vector<std::string> { "My App", "", "<b>Hi</b>", "two\n\nlines", "urgency" }));
    EXPECT_EQ(call.urgency, 2);
    EXPECT_TRUE(call.replied);
    EXPECT_EQ(call.id, 41u) << "the first number after the reply";
}

TEST(MonitorParser, ArgumentLineEdgeCases)
{
    struct Case {
        const char* name;
        std::string body;  // argument lines after a Notify call header without a serial
        std::vector<std::string> strings;
        uint8_t urgency;
        uint64_t id;
    };
    std::string thirty_three;
    // The numbering starts at 0, so the 32nd string, the last one kept, is "s31".
    for (int i = 0; i < 33; ++i)
        thirty_three += "string \"s" + std::to_string(i) + "\"\n";
    // A byte counts as the urgency only in a form the parser knows: "byte 1" does, "boxed byte 2"
    // does not, and 300 does not fit uint8_t, so the urgency stays 0. In the reply case 5 comes
    // before the reply and is ignored; the empty reply_serial matches the call without a serial,
    // so 6 becomes the id.
    const Case cases[] = {
        { "escaped quote", "string \"a\\\"b\" tail\n", { "a\"b" }, 0, 0 },
        { "no closing quote runs on to a line ending in a quote", "string \"open\nnext\"\nstring \"x\"\n", { "open\nnext", "x" }, 0, 0 },
        { "quote as the last character", "string \"\n", {}, 0, 0 },
        { "no quote at all", "string abc\n", {}, 0, 0 },
        { "byte after another word", "string \"urgency\"\nboxed byte 2\n", { "urgency" }, 0, 0 },
        { "plain byte", "string \"urgency\"\nbyte 1\n", { "urgency" }, 1, 0 },
        { "byte out of range", "string \"urgency\"\nbyte 300\n", { "urgency" }, 0, 0 },
        { "number before the reply", "uint32 5\nmethod return serial=2 reply_serial=\nuint32 6\n", {}, 0, 6 },
        { "33 strings keep 32", thirty_three, {}, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto calls = parse("method call member=Notify\n" + c.body);
        ASSERT_EQ(calls.size(), 1u);
        // The expected list in the table is left empty for this case; the count and the last
        // string are checked instead.
        if (std::string_view(c.name) == "33 strings keep 32") {
            EXPECT_EQ(calls[0].strings.size(), 32u);
            EXPECT_EQ(calls[0].strings.back(), "s31");
        } else {
            EXPECT_EQ(calls[0].strings, c.strings);
        }
        EXPECT_EQ(calls[0].urgency, c.urgency);
        EXPECT_EQ(calls[0].id, c.id);
    }
    EXPECT_TRUE(parse("method call member=GetCapabilities\nstring \"x\"\n").empty());
    // A new call does not overwrite one that has had no reply: both are delivered.
    EXPECT_EQ(parse("method call member=Notify\nmethod call member=Notify\n").size(), 2u);
}

TEST(MonitorParser, UnescapesAndFields)
{
    EXPECT_EQ(unescape_monitor_string("\\101"), "A");
    // An octal escape takes at most three digits: 101 is 65, "A", and the fourth digit stays as
    // text.
    EXPECT_EQ(unescape_monitor_string("\\1011"), "A1");
    EXPECT_EQ(unescape_monitor_string("\\12"), "\n");
    // An unknown escape loses its backslash, while a lone backslash at the end is kept.
    EXPECT_EQ(unescape_monitor_string("a\\tb\\\\c\\q\\"), "a\tb\\cq\\");
    // Octal 377 is the byte 255, which is not valid UTF-8 and becomes the replacement character.
    EXPECT_EQ(unescape_monitor_string("\\377"), "\uFFFD");
    EXPECT_EQ(parse_monitor_field("a serial=12; b", "serial="), "12");
    // A field that is present but empty differs from a missing one, which gives nullopt.
    EXPECT_EQ(parse_monitor_field("a serial=", "serial="), "");
    EXPECT_EQ(parse_monitor_field("a", "serial="), std::nullopt);
    std::vector<unsigned> delays;
    // The current delay is stored before the next is computed, so the list starts at 2; after 16
    // the doubled 32 is held at 20.
    for (unsigned delay = 2, i = 0; i < 6; ++i, delay = next_monitor_delay(delay))
        delays.push_back(delay);
    EXPECT_EQ(delays, (std::vector<unsigned> { 2, 4, 8, 16, 20, 20 }));
}

}  // namespace
}  // namespace trv
