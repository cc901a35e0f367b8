/*
 * Runs the VIIPER request functions against an in-process fake server, and the reply parsers
 * directly on text. Most tests are tables: a case names an input and the exact outcome, and the
 * loop compares that outcome with one string in which success is "ok" and failure is the error's
 * display text. The request tests first build a fake, then a client aimed at its address, and look
 * at what came back or at what the fake recorded. The parser tests need no server. The fake keeps
 * its state between cases of one test, so the order of the cases matters where records are
 * indexed.
 */
#include "viiper/device_stream.hpp"
#include "viiper/requests.hpp"
#include "viiper_test_support.hpp"

#include <functional>
#include <thread>

using namespace std::chrono_literals;
using trv::test::FakeViiper;

namespace viiper::test {

namespace {

// Folds a result into one string so that a table can hold success and failure in the same column.
// The value of a successful result is dropped, so tests that care about the fields read them
// separately.
template<typename T>
std::string error_of(const trv::Result<T>& result)
{
    return result.ok() ? "ok" : result.error();
}

// Polls the fake every 5 ms until it holds `count` records or two seconds have passed. It returns
// whatever is there on a time-out, possibly fewer than asked for, so the caller has to check the
// size before indexing.
std::vector<trv::test::ViiperRequestRecord> wait_for_requests(const FakeViiper& fake, size_t count)
{
    auto until = std::chrono::steady_clock::now() + 2s;
    while (fake.requests().size() < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    return fake.requests();
}

}  // namespace

// Walks one bus and one device from creation to removal, once without a key and once with
// "secret". The steps depend on each other: the bus id from the first reply goes into the later
// calls, and the device is removed before its bus.
TEST(ViiperRequests, PadLifecycleInBothModes)
{
    for (const auto& mode : k_modes) {
        SCOPED_TRACE(mode.name);
        FakeViiper fake(mode.key);
        auto client = client_for(fake, mode.key);
        auto bus = create_bus(client);
        ASSERT_TRUE(bus.ok()) << bus.error();
        auto device = add_device(client, bus->busId, viiper_type_name(trv::PadKind::DualShock4));
        ASSERT_TRUE(device.ok()) << device.error();
        EXPECT_EQ(device->busId, bus->busId);
        EXPECT_EQ(device->devId, "1");
        EXPECT_EQ(device->type, "dualshock4");
        EXPECT_TRUE(device->deviceSpecific.is_object());
        auto removed = remove_device(client, bus->busId, device->devId);
        ASSERT_TRUE(removed.ok()) << removed.error();
        EXPECT_EQ(removed->devId, "1");
        EXPECT_EQ(remove_bus(client, bus->busId)->busId, bus->busId);
        // Removing the same bus a second time shows that the first removal took effect on the
        // server, and that a problem reply is rendered as status, title and detail.
        EXPECT_EQ(error_of(remove_bus(client, bus->busId)), "404 Not Found: no such bus or device");
    }
}

// Checks both the text the server puts together and the number of frames it came in. Here the
// commands without an argument take two frames, those with an argument take four, and opening a
// stream takes one.
TEST(ViiperRequests, WritesEachPieceAsOneFrame)
{
    struct Case {
        const char* name;
        std::function<void(const ViiperClient&)> call;
        std::string text;
        size_t frames;
    };
    const Case k_cases[] = {
        { "ping", [](auto& c) { (void)ping(c); }, "ping", 2 },
        { "create_bus", [](auto& c) { (void)create_bus(c); }, "bus/create", 2 },
        { "remove_bus", [](auto& c) { (void)remove_bus(c, 7); }, "bus/remove 7", 4 },
        { "remove_bus 0", [](auto& c) { (void)remove_bus(c, 0); }, "bus/remove 0", 4 },
        { "add_device", [](auto& c) { (void)add_device(c, 3, viiper_type_name(trv::PadKind::DualSense)); },
            R"(bus/3/add {"type":"dualsense"})", 4 },
        { "remove_device", [](auto& c) { (void)remove_device(c, 3, "12"); }, "bus/3/remove 12", 4 },
        { "open_device_stream", [](auto& c) { (void)open_device_stream(c, 3, "1"); }, "bus/3/1", 1 },
    };
    // One keyed fake serves the whole table, so its request list grows by one per case and is not
    // cleared.
    FakeViiper fake("secret");
    auto client = client_for(fake, "secret");
    for (size_t i = 0; i < std::size(k_cases); ++i) {
        SCOPED_TRACE(k_cases[i].name);
        k_cases[i].call(client);
        // Case i has to be record i: the last case, i = 6, waits for seven records and reads index
        // 6. An extra or missing request in an earlier case breaks the size check instead of
        // shifting the comparison silently.
        auto requests = wait_for_requests(fake, i + 1);
        ASSERT_EQ(requests.size(), i + 1);
        EXPECT_EQ(requests[i].text, k_cases[i].text);
        EXPECT_EQ(requests[i].frames, k_cases[i].frames);
    }
}

// These strings go out in the "type" field of an add request. The last one does not resemble its
// enumerator, so it cannot be derived from the name.
TEST(ViiperRequests, TypeNamesOfPadKinds)
{
    EXPECT_EQ(viiper_type_name(trv::PadKind::Xbox360), "xbox360");
    EXPECT_EQ(viiper_type_name(trv::PadKind::DualShock4), "dualshock4");
    EXPECT_EQ(viiper_type_name(trv::PadKind::DualSense), "dualsense");
    EXPECT_EQ(viiper_type_name(trv::PadKind::SwitchPro), "ns2pro");
}

// Covers the path from raw reply bytes to the result of a request: size limit, UTF-8 check,
// detection of a problem reply, then the record parser. The prefix of each expected text tells
// which of these stages refused the reply.
TEST(ViiperReplies, ReadsRecordsAndErrors)
{
    // Selects the request to send, and with it the record type the canned reply is parsed as.
    enum Op { Ping, CreateBus, AddDevice };
    struct Case {
        const char* name;
        Op op;
        std::string reply;
        std::string result;  // "ok" or the error's display text
    };
    // The closing brace is left off on purpose, so that a case can append a "deviceSpecific"
    // member or close the object without one.
    const std::string device = R"({"busId":1,"devId":"1","vid":"v","pid":"p","type":"xbox360")";
    // A problem is recognised by how the reply begins: `{"status":` is taken as an error, while
    // the same object with a space after the brace is read as an ordinary bus record and fails on
    // `busId`. In the UTF-8 case 0xc3 opens a two-byte sequence but a quote follows. The last
    // reply is 1048577 spaces, one more than the limit.
    const Case k_cases[] = {
        { "trailing line feeds", Ping, "{\"server\":\"VIIPER\",\"version\":\"0.7.0\"}\n\n", "ok" },
        { "extra keys in ping", Ping, R"({"server":"VIIPER","version":"0.7.0","os":"linux","up":[1,2]})", "ok" },
        { "status prefix", CreateBus, R"({"status":404,"title":"Not Found","detail":"no bus 9"})",
            "404 Not Found: no bus 9" },
        { "space after the brace", CreateBus, R"({ "status":404,"title":"Not Found","detail":"no bus 9"})",
            "parse error: missing field `busId`" },
        { "status prefix, broken problem", CreateBus, R"({"status":404,"title":"Not Found"})",
            "parse error: missing field `detail`" },
        { "empty", Ping, "",
            "parse error: parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
            "input; expected '[', '{', or a literal" },
        { "deviceSpecific null", AddDevice, device + R"(,"deviceSpecific":null})",
            "parse error: invalid type: null, expected a map" },
        { "deviceSpecific missing", AddDevice, device + "}", "parse error: missing field `deviceSpecific`" },
        { "not UTF-8", Ping, "{\"server\":\"\xc3\",\"version\":\"1\"}", "unexpected response: invalid UTF-8" },
        { "one byte past 1 MiB", Ping, std::string(1024 * 1024 + 1, ' '), "transport error: reply too large" },
    };
    FakeViiper fake;
    auto client = client_for(fake, std::nullopt);
    // Runs before the first set_reply, so this answer is the fake's own and not a canned one.
    ASSERT_TRUE(create_bus(client).ok());
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        fake.set_reply(c.reply);
        std::string result = c.op == Ping ? error_of(ping(client))
            : c.op == CreateBus           ? error_of(create_bus(client))
                                          : error_of(add_device(client, 1, "xbox360"));
        EXPECT_EQ(result, c.result);
    }
}

// Feeds the record parsers without a connection, so the expected texts lack the "parse error: "
// prefix that the request functions show.
TEST(ViiperRecords, ParsesStrictly)
{
    struct Case {
        const char* name;
        std::function<std::string(std::string_view)> parse;
        std::string text;
        std::string result;
    };
    auto bus = [](std::string_view t) { return error_of(parse_bus_create_response(t)); };
    auto ping_record = [](std::string_view t) { return error_of(parse_ping_response(t)); };
    auto device = [](std::string_view t) { return error_of(parse_device(t)); };
    auto problem = [](std::string_view t) { return error_of(parse_problem_json(t)); };
    // The brackets balance, 200 opening and 200 closing, so depth is the sole reason to refuse
    // this text.
    std::string deep = std::string(200, '[') + std::string(200, ']');
    // The numeric cases sit outside their types: 4294967296 is 2^32, one above the largest u32,
    // and 70000 exceeds the u16 maximum of 65535. A repeated field of the record itself is an
    // error, but a repeated key inside the free-form deviceSpecific is accepted. Records may also
    // come as arrays, where position replaces the names.
    const Case k_cases[] = {
        { "array form", device, R"([1,"1","0x045e","0x028e","xbox360",{"a":1}])", "ok" },
        { "array too short", ping_record, R"(["VIIPER"])", "invalid length 1, expected struct PingResponse with 2 elements" },
        { "keys in any order, unknown ones skipped", bus, R"({"x":[1,{"y":null}],"busId":5})", "ok" },
        { "white space after the value", bus, "{\"busId\":1} \t\r\n", "ok" },
        { "something after the value", bus, R"({"busId":1} x)",
            "syntax error while parsing value - invalid literal; last read: '{\"busId\":1} x'; expected end of input" },
        { "duplicate field", bus, R"({"busId":1,"busId":2})", "duplicate field `busId`" },
        { "duplicate key inside deviceSpecific", device,
            R"({"busId":1,"devId":"1","vid":"v","pid":"p","type":"t","deviceSpecific":{"a":1,"a":2}})", "ok" },
        { "u32 overflow", bus, R"({"busId":4294967296})", "invalid value: integer `4294967296`, expected u32" },
        { "negative", bus, R"({"busId":-1})", "invalid value: integer `-1`, expected u32" },
        { "text for a number", bus, R"({"busId":"1"})", "invalid type: string \"1\", expected u32" },
        { "u16 overflow", problem, R"({"status":70000,"title":"t","detail":"d"})",
            "invalid value: integer `70000`, expected u16" },
        { "not an object", ping_record, R"("VIIPER")", "invalid type: string \"VIIPER\", expected struct PingResponse" },
        { "nested too deep", bus, deep, "recursion limit exceeded" },
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        std::string result = c.parse(c.text);
        // An expected text that starts with "syntax error" merely selects this branch: the check
        // is then just that the message mentions "expected end of input". The other cases compare
        // the whole string.
        if (c.result.starts_with("syntax error"))
            EXPECT_NE(result.find("expected end of input"), std::string::npos) << result;
        else
            EXPECT_EQ(result, c.result);
    }
}

}  // namespace viiper::test
