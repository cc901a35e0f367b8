/*
 * Pins down the JSON form of an Action in both directions, down to the exact text of messages and
 * output. Tables of inputs go through read_action_json and are compared with an expected Action or
 * an error whose position suffix has been cut off. The writing tests compare golden text and then
 * read it back, so a change to the reader or the writer alone shows up as a broken round trip. The
 * last test covers cloning, along with the tag and the kind name.
 */
#include "actions/lib/action.hpp"

#include <gtest/gtest.h>

using namespace trv;
using nlohmann::json;

namespace {

// The error without its " at line L column C".
std::string bare_error(const Result<Action>& result)
{
    // Searches from the end because a message can quote input text, and the position suffix comes
    // last.
    std::string text = result.error();
    auto at = text.rfind(" at line ");
    return at == std::string::npos ? text : text.substr(0, at);
}

Action http(std::string method, std::string url, ActionHeaders headers, std::string body)
{
    return { Action::Http { std::move(method), std::move(url), std::move(headers), std::move(body) } };
}

// The order matters: the unknown-kind message is compared as a whole, so a new kind has to be
// added here at the place where the reader lists it.
const std::string k_all_kinds = "one of `none`, `shell`, `launch`, `volume`, `volume_set`, `mute`, `brightness`, "
                                "`brightness_set`, `media`, `key`, `page`, `remote`, `ha`, `url`, `http`";

}  // namespace

// The object form takes its keys in any order and skips unknown ones, while the array form takes
// the kind first and then the fields by position. Both refuse numbers of the wrong type or range
// instead of converting them: 5.0 is no i32, and 256 is no u8 although 255 is.
TEST(ActionRead, ObjectAndArrayFormsWithTheirFaults)
{
    struct Case {
        const char* name;
        const char* input;
        // Empty when the input must be refused; error then holds the expected message without its
        // position.
        std::optional<Action> action;
        std::string error;
    };
    // In the array cases the reported length leaves out the kind. For too many elements it is the
    // number given: ["shell","a","b"] has length 2. For too few it is the index of the first field
    // that has no default: ["http"] gives 1, because the method at index 0 falls back to GET and
    // the url at index 1 is missing. The host of remote may be left out of an object, but an array
    // has to hold at least null in its place, hence length 0 for ["remote"].
    const Case cases[] = {
        { "none alone", R"({"kind":"none"})", Action {}, "" },
        { "mute ignores other keys", R"({"kind":"mute","volume":[1,{"x":2}]})", Action { Action::Mute {} }, "" },
        { "capital kind", R"({"kind":"Shell","command":"x"})", {}, "unknown variant `Shell`, expected " + k_all_kinds },
        { "upper-case kind", R"({"kind":"SHELL","command":"x"})", {}, "unknown variant `SHELL`, expected " + k_all_kinds },
        { "blank before kind", R"({"kind":" shell","command":"x"})", {}, "unknown variant ` shell`, expected " + k_all_kinds },
        { "kind last", R"({"command":"ls -l","kind":"shell"})", Action { Action::Shell { "ls -l" } }, "" },
        { "negative delta", R"({"kind":"volume","delta":-5})", Action { Action::Volume { -5 } }, "" },
        { "whole float delta", R"({"kind":"volume","delta":5.0})", {}, "invalid type: float `5.0`, expected i32" },
        { "string delta", R"({"kind":"brightness","delta":"5"})", {}, "invalid type: string \"5\", expected i32" },
        { "delta too large", R"({"kind":"volume","delta":3000000000})", {}, "invalid value: integer `3000000000`, expected i32" },
        { "delta too small", R"({"kind":"volume","delta":-2147483649})", {}, "invalid value: integer `-2147483649`, expected i32" },
        { "percent 255", R"({"kind":"volume_set","percent":255})", Action { Action::VolumeSet { 255 } }, "" },
        { "percent 150", R"({"kind":"brightness_set","percent":150})", Action { Action::BrightnessSet { 150 } }, "" },
        { "percent 256", R"({"kind":"volume_set","percent":256})", {}, "invalid value: integer `256`, expected u8" },
        { "percent -1", R"({"kind":"volume_set","percent":-1})", {}, "invalid value: integer `-1`, expected u8" },
        { "remote without host", R"({"kind":"remote","command":"volume_up"})", Action { Action::Remote { {}, "volume_up" } }, "" },
        { "remote host null", R"({"kind":"remote","host":null,"command":"x"})", Action { Action::Remote { {}, "x" } }, "" },
        { "remote host number", R"({"kind":"remote","host":5,"command":"x"})", {}, "invalid type: integer `5`, expected a string" },
        { "http defaults", R"({"kind":"http","url":"http://a"})", http("GET", "http://a", {}, ""), "" },
        { "header value number", R"({"kind":"http","url":"u","headers":{"a":1}})", {}, "invalid type: integer `1`, expected a string" },
        { "headers not a map", R"({"kind":"http","url":"u","headers":[]})", {}, "invalid type: a sequence, expected a map" },
        { "ha without data", R"({"kind":"ha","domain":"light","service":"on","entity":"light.a"})",
            Action { Action::Ha { {}, "light", "on", "light.a", nullptr } }, "" },
        { "ha without entity", R"({"kind":"ha","domain":"light","service":"on"})", {}, "missing field `entity`" },
        { "type fault before missing field", R"({"kind":"remote","host":1})", {}, "invalid type: integer `1`, expected a string" },
        { "no kind", R"({"command":"x"})", {}, "missing field `kind`" },
        { "kind not a string", R"({"kind":1})", {}, "invalid type: integer `1`, expected variant identifier" },
        { "string", R"("shell")", {}, "invalid type: string \"shell\", expected internally tagged enum Action" },
        { "number", "5", {}, "invalid type: integer `5`, expected internally tagged enum Action" },
        { "repeated kind", R"({"kind":"none","kind":"mute"})", {}, "duplicate field `kind`" },
        { "repeated field", R"({"kind":"shell","command":"a","command":"b"})", {}, "duplicate field `command`" },
        { "array shell", R"(["shell","echo hi"])", Action { Action::Shell { "echo hi" } }, "" },
        { "array tag only", R"(["shell"])", {}, "invalid length 0, expected struct variant Action::Shell with 1 element" },
        { "array too long", R"(["shell","a","b"])", {}, "invalid length 2, expected 1 element in sequence" },
        { "array empty", "[]", {}, "missing field `kind`" },
        { "array field-less extra", R"(["none",1])", {}, "invalid length 1, expected 0 elements in sequence" },
        { "array http defaults", R"(["http","POST","http://a"])", http("POST", "http://a", {}, ""), "" },
        { "array http without url", R"(["http"])", {}, "invalid length 1, expected struct variant Action::Http with 4 elements" },
        { "array http too long", R"(["http","GET","u",{},"",1])", {}, "invalid length 5, expected 4 elements in sequence" },
        { "array remote needs host", R"(["remote"])", {}, "invalid length 0, expected struct variant Action::Remote with 2 elements" },
        { "array ha defaults data", R"(["ha",null,"d","s","e"])", Action { Action::Ha { {}, "d", "s", "e", nullptr } }, "" },
        { "array tag number", "[3]", {}, "invalid type: integer `3`, expected variant identifier" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_action_json(c.input);
        if (c.action) {
            // ASSERT rather than EXPECT, since the next line dereferences the result and must not
            // run on a failed read.
            ASSERT_TRUE(read.ok()) << read.error();
            EXPECT_EQ(*read, *c.action);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(bare_error(read), c.error);
            // bare_error returns a text without a suffix unchanged, so the comparison above would
            // pass even if the position were missing. This line makes the suffix compulsory.
            EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
        }
    }
}

TEST(ActionRead, MapsKeepTheLastValueAndByteOrder)
{
    // Inside the headers a repeated name is allowed and the later value wins, so b ends as 3. A
    // repeated field of the action itself is an error instead.
    auto read = read_action_json(R"({"kind":"http","url":"u","headers":{"b":"1","a":"2","b":"3","A":"4"}})");
    ASSERT_TRUE(read.ok()) << read.error();
    auto& headers = std::get<Action::Http>(read->variant).headers;
    // A and a stay separate entries, so names are compared by their bytes. The extra parentheses
    // keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(headers, (ActionHeaders { { "A", "4" }, { "a", "2" }, { "b", "3" } }));
    // The capital letter sorts first because its byte, 0x41, is smaller than the 0x61 of the small
    // one.
    EXPECT_EQ(std::distance(headers.begin(), headers.find("A")), 0);
}

TEST(ActionRead, PositionSuffixNamesTheEndOfTheValue)
{
    auto read = read_action_json("{\n  \"kind\": \"page\"\n}\n");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "missing field `page` at line 3 column 1");
}

TEST(ActionWrite, GoldenTextPerKind)
{
    struct Case {
        const char* name;
        Action action;
        const char* text;
    };
    // The kind comes first and the fields follow in a fixed order, indented by two spaces per
    // level. Values equal to their defaults are still written: an absent host as null, empty
    // headers as {} and an empty body as "". The keys of data come out sorted, so z and a are
    // written as a and z, and non-ASCII letters stay unescaped.
    const Case cases[] = {
        { "none", Action {}, "{\n  \"kind\": \"none\"\n}" },
        { "mute", Action { Action::Mute {} }, "{\n  \"kind\": \"mute\"\n}" },
        { "shell", Action { Action::Shell { "echo \"hi\"\n" } }, "{\n  \"kind\": \"shell\",\n  \"command\": \"echo \\\"hi\\\"\\n\"\n}" },
        { "launch", Action { Action::Launch { "firefox" } }, "{\n  \"kind\": \"launch\",\n  \"target\": \"firefox\"\n}" },
        { "volume", Action { Action::Volume { -5 } }, "{\n  \"kind\": \"volume\",\n  \"delta\": -5\n}" },
        { "volume_set", Action { Action::VolumeSet { 150 } }, "{\n  \"kind\": \"volume_set\",\n  \"percent\": 150\n}" },
        { "brightness", Action { Action::Brightness { 10 } }, "{\n  \"kind\": \"brightness\",\n  \"delta\": 10\n}" },
        { "brightness_set", Action { Action::BrightnessSet { 0 } }, "{\n  \"kind\": \"brightness_set\",\n  \"percent\": 0\n}" },
        { "media", Action { Action::Media { "play_pause" } }, "{\n  \"kind\": \"media\",\n  \"command\": \"play_pause\"\n}" },
        { "key", Action { Action::Key { "ctrl+Ж" } }, "{\n  \"kind\": \"key\",\n  \"combo\": \"ctrl+Ж\"\n}" },
        { "page", Action { Action::Page { "home" } }, "{\n  \"kind\": \"page\",\n  \"page\": \"home\"\n}" },
        { "url", Action { Action::Url { "https://a" } }, "{\n  \"kind\": \"url\",\n  \"url\": \"https://a\"\n}" },
        { "remote", Action { Action::Remote { {}, "lock" } }, "{\n  \"kind\": \"remote\",\n  \"host\": null,\n  \"command\": \"lock\"\n}" },
        { "ha", Action { Action::Ha { "h", "light", "turn_on", "light.a", json { { "z", 1 }, { "a", { 1.5, true } } } } },
            "{\n  \"kind\": \"ha\",\n  \"host\": \"h\",\n  \"domain\": \"light\",\n  \"service\": \"turn_on\",\n"
            "  \"entity\": \"light.a\",\n  \"data\": {\n    \"a\": [\n      1.5,\n      true\n    ],\n    \"z\": 1\n  }\n}" },
        { "http defaults", http("GET", "http://a", {}, ""),
            "{\n  \"kind\": \"http\",\n  \"method\": \"GET\",\n  \"url\": \"http://a\",\n  \"headers\": {},\n  \"body\": \"\"\n}" },
        { "http headers", http("POST", "u", { { "b", "2" }, { "a", "1" } }, "{}"),
            "{\n  \"kind\": \"http\",\n  \"method\": \"POST\",\n  \"url\": \"u\",\n  \"headers\": {\n    \"a\": \"1\",\n"
            "    \"b\": \"2\"\n  },\n  \"body\": \"{}\"\n}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = action_json_text(c.action);
        EXPECT_EQ(text, c.text);
        // The golden text must also read back as the same action, which ties the writer's field
        // names and types to what the reader accepts.
        auto again = read_action_json(text);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(*again, c.action);
    }
}

TEST(ActionWrite, NestsAtTheDepthOfItsKey)
{
    // The text already in out must be kept, as the writer appends to it. Depth 1 shifts the lines
    // after the opening brace by one level, so kind is indented by four spaces and the closing
    // brace by two. The opening brace itself gets no indent because it follows the key on the same
    // line.
    std::string out = "{\n  \"action\": ";
    write_action_json(out, Action { Action::Ha { {}, "d", "s", "e", json { { "k", json::object() } } } }, 1);
    EXPECT_EQ(out, "{\n  \"action\": {\n    \"kind\": \"ha\",\n    \"host\": null,\n    \"domain\": \"d\",\n"
                   "    \"service\": \"s\",\n    \"entity\": \"e\",\n    \"data\": {\n      \"k\": {}\n    }\n  }");
}

TEST(ActionWrite, ReadWriteReadWriteIsStable)
{
    // None of these is in the writer's own form: they have an unknown key, unsorted headers, the
    // array form, a missing host or a number with an exponent. The first write may therefore
    // differ from the input, and only the second write has to repeat the first. The last input
    // holds the smallest i32, which must survive as a number.
    const char* inputs[] = {
        R"({"kind":"http","url":"u","extra":1,"headers":{"b":"x","a":"y"}})",
        R"(["ha",null,"d","s","e",{"z":[{}],"a":-0.5e3}])",
        R"({"command":"x","kind":"remote"})",
        R"(["volume",-2147483648])",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        auto first = read_action_json(input);
        ASSERT_TRUE(first.ok()) << first.error();
        std::string once = action_json_text(*first);
        auto second = read_action_json(once);
        ASSERT_TRUE(second.ok()) << second.error();
        EXPECT_EQ(action_json_text(*second), once);
    }
}

TEST(ActionClone, IsADeepCopy)
{
    // The inner braces become a JSON object with the array [1,2] under a, because nlohmann::json
    // reads a list of pairs that start with a string as an object.
    Action original { Action::Ha { "h", "d", "s", "e", json { { "a", { 1, 2 } } } } };
    Action copy = clone_action(original);
    // Changes the nested array of the copy, so a clone that shared its data with the original
    // would be caught by the next check.
    std::get<Action::Ha>(copy.variant).data["a"].push_back(3);
    EXPECT_EQ(std::get<Action::Ha>(original.variant).data, (json { { "a", { 1, 2 } } }));
    // 12 is the position of ha in k_all_kinds, counted from 0.
    EXPECT_EQ(action_tag(copy), 12u);
    EXPECT_EQ(action_kind(copy), "ha");
}
