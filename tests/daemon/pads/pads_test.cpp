/*
 * Runs the daemon's virtual gamepads from end to end against a fake VIIPER server. The fixture
 * starts the fake, saves a config that points at it, builds the shared state and runs the UDP loop
 * on its own thread, continuing only when the log says the port is open. Requests go straight into
 * the router, datagrams sent to the loopback port come out as reports that the fake records, and
 * output sent by the fake returns through the feedback route. Tests that need a special server or
 * key setup build their own fake or manager, and the tests at the end check the state queue,
 * rumble decoding and version gate without any server.
 */
#include "fake_viiper.hpp"
#include "test_support.hpp"

#include "pads/feeder.hpp"
#include "pads/pads.hpp"
#include "pads/udp_input.hpp"
#include "pads/viiper.hpp"
#include "pads/viiper_server_process.hpp"
#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "trv/wake.hpp"
#include "viiper/input_packet.hpp"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace trv;
using namespace std::chrono_literals;
using trv::test::FakeViiper;

namespace {

constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

// A datagram for the pad, built as the deck builds it.
std::vector<uint8_t> datagram(const std::string& pad_id, const std::string& secret, uint32_t buttons, size_t size = 64)
{
    // Bytes that are not set below stay zero. The size must be at least 28, because the buttons
    // take the four bytes from offset 24; the test's short datagram of 63 bytes still has room for
    // them.
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), "TRVI", 4);
    bytes[4] = 1;
    // The API gives the id as hexadecimal text while the datagram carries it as a 32-bit number in
    // host byte order: "0000abcd" becomes 0xabcd.
    uint32_t id = static_cast<uint32_t>(std::stoul(pad_id, nullptr, 16));
    std::memcpy(bytes.data() + 8, &id, 4);
    auto tag = viiper::pad_tag(secret);
    std::memcpy(bytes.data() + 16, tag.data(), tag.size());
    std::memcpy(bytes.data() + 24, &buttons, 4);
    return bytes;
}

struct PadsFixture : testing::Test {
    trv::test::TempHome home;
    std::optional<std::string> key;
    std::unique_ptr<FakeViiper> viiper;
    std::shared_ptr<SharedState> state;
    // Chosen once per fixture, so a second start() within a test listens on the same port and
    // send() needs no change.
    uint16_t input_port = static_cast<uint16_t>(trv::test::free_tcp_port(true) + 1);  // free for UDP too
    std::thread input_thread;
    std::shared_ptr<trv::StopSignal> input_stop;

    void SetUp() override { start(); }

    // Builds everything a test needs, with or without a VIIPER key. It may run again within a
    // test, but only after TearDown: assigning to input_thread while it is still joinable would
    // end the program.
    void start(std::optional<std::string> viiper_key = std::nullopt)
    {
        key = viiper_key;
        input_stop = std::make_shared<trv::StopSignal>();
        viiper = std::make_unique<FakeViiper>(key);
        DaemonConfig config = default_config();
        config.api_token = k_token;
        config.api_password_hash = hash_password("pass");  // the token counts only once a password is set
        config.viiper.api_addr = viiper->address();
        // The fake is already running, so the daemon must not try to launch a server of its own.
        config.viiper.auto_start = false;
        config.viiper.password = key.value_or("");
        config.input_port = input_port;
        ASSERT_TRUE(save_config(config).ok());  // removing a pad reads the file
        // An empty directory takes the place of /proc in key lookups, so a VIIPER that runs on the
        // test machine cannot affect the result.
        std::filesystem::create_directories(home.root() / "proc");
        state = build_state(std::move(config), std::make_shared<EventLog>());
        // Replaces the manager made by build_state with one whose key paths lie in the temporary
        // home. This has to happen before the input thread starts, since the thread is given its
        // own pointer to the manager and would keep feeding the old one.
        state->viiper = std::make_shared<ViiperManager>(state->log,
            KeyFileSetup { .daemon_is_root = [] { return false; }, .proc_dir = home.root() / "proc",
                .system_key = home.root() / "etc" / "viiper.key.txt" });
        input_thread = std::thread(udp_input_loop, state->viiper, input_stop, state->log, input_port, "127.0.0.1");
        // A datagram sent before the socket is bound would be lost without an error, so the setup
        // waits for the log line.
        ASSERT_TRUE(logged("Приём геймпадов на UDP :" + std::to_string(input_port)));
    }

    // Looks for an entry equal to the whole message, not one containing it, among the last 200. It
    // tries 100 times with 20 ms between, about two seconds in all.
    bool logged(const std::string& message) const
    {
        for (int i = 0; i < 100; ++i) {
            for (auto& entry : log_tail(*state->log, 200))
                if (entry.message == message)
                    return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Ends the feeders first and then the input loop; the join needs the stop request before it.
    // One test calls this by hand and then start(), which provides a new thread for the
    // framework's own call to join.
    void TearDown() override
    {
        stop_viiper(*state->viiper);
        input_stop->request();
        input_thread.join();
    }

    HttpReply call(const std::string& method, const std::string& path, const std::string& body = {})
    {
        // The request carries the token and a loopback address and goes directly to the
        // dispatcher, so no HTTP socket is involved.
        auto request = make_test_request(method, path, body, std::string("127.0.0.1"), { { "Authorization", std::string("Bearer ") + k_token } });
        return dispatch_request(*state, request);
    }

    // Creates a pad over the API: its info and secret.
    std::pair<nlohmann::json, std::string> create(const std::string& kind, const std::string& name = " ")
    {
        // The default name is a blank, for which the daemon picks a numbered name of its own.
        auto reply = call("POST", "/api/v1/pads", nlohmann::json { { "name", name }, { "kind", kind } }.dump());
        EXPECT_EQ(reply.status, 200u) << reply.body;
        auto body = nlohmann::json::parse(reply.body, nullptr, false);
        // A reply that is not a JSON object gives a null pad and an empty secret, and parsing
        // reports no exception. The status check above has then usually recorded the failure
        // already.
        if (!body.is_object())
            return {};
        return { body["pad"], body["udp_secret"] };
    }

    // Opens a new socket for each datagram. UDP gives no answer, so the call returns before the
    // daemon has handled the bytes and tests must wait for the effect.
    void send(const std::vector<uint8_t>& bytes)
    {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(input_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(fd);
    }

    // Pings are left out, so the expected lists name only the requests that create, open or remove
    // something.
    std::vector<std::string> request_texts() const
    {
        std::vector<std::string> texts;
        for (auto& request : viiper->requests())
            if (request.text != "ping")
                texts.push_back(request.text);
        return texts;
    }
};

std::string hex(const std::string& bytes)
{
    std::string out;
    char buffer[4];
    // The unsigned type matters: a negative char would be widened with its sign, and 0xC0 would
    // print as ffffffc0, cut to fit the buffer.
    for (unsigned char ch : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x", ch);
        out += buffer;
    }
    return out;
}

}  // namespace

TEST_F(PadsFixture, APadIsCreatedFedFromUdpComesToRestAndIsRemoved)
{
    auto [pad, secret] = create("xbox360");
    EXPECT_EQ(pad["name"], "Torvaline 1");
    EXPECT_EQ(pad["kind"], "xbox360");
    EXPECT_EQ(pad["connected"], true);
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_EQ(secret.find_first_not_of(k_secret_alphabet), std::string::npos);
    ASSERT_TRUE(viiper->wait_for_open_streams(1, 10s));
    // The last entry, "bus/1/1", is the opening of the device's stream. It is complete only
    // because the test has waited for an open stream first.
    EXPECT_EQ(request_texts(), (std::vector<std::string> { "bus/create", R"(bus/1/add {"type":"xbox360"})", "bus/1/1" }));
    std::string id = pad["id"];

    // Only whole, current, correctly tagged datagrams reach the pad.
    auto wrong_magic = datagram(id, secret, 1);
    wrong_magic[3] = 'J';
    auto newer = datagram(id, secret, 1);
    newer[4] = 2;
    // Each one breaks a single rule: one byte too short, a wrong fourth letter, version 2, and a
    // tag made from another secret. One that got through would add a report and upset the count of
    // one below.
    for (const auto& bad : { datagram(id, secret, 1, 63), wrong_magic, newer, datagram(id, secret + "x", 1) })
        send(bad);
    // The pad's idle clock starts when the daemon takes the datagram, which is after this moment.
    auto input_sent = std::chrono::steady_clock::now();
    // Longer than the usual 64 bytes and still accepted: the length is a minimum, not an exact
    // size.
    send(datagram(id, secret, viiper::k_button_a, 200));
    ASSERT_TRUE(viiper->wait_for_reports(1, 10s));
    auto reports = viiper->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].bytes.size(), 20u);
    // Bytes 00 10 00 00 are 0x1000 in little-endian order, the A button in an Xbox 360 report.
    EXPECT_EQ(hex(reports[0].bytes.substr(0, 4)), "00100000");
    EXPECT_GT(pad_state_snapshot(*find_pad(*state->viiper, id)).last_input_ms, 0u);

    // After 900 ms without input, one neutral report, and only one.
    ASSERT_TRUE(viiper->wait_for_reports(2, 10s));
    // Longer than the 900 ms idle limit, so a pad that repeated its neutral report would show a
    // third one here.
    std::this_thread::sleep_for(1200ms);
    reports = viiper->reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].bytes, std::string(20, '\0'));
    // The start was noted before sending, so the measured span can only be longer than the pad's
    // own idle time. This makes 900 ms a strict lower bound without any tolerance.
    EXPECT_GE(reports[1].at - input_sent, 900ms);

    auto removed = call("DELETE", "/api/v1/pads/" + id);
    EXPECT_EQ(removed.status, 200u);
    EXPECT_EQ(removed.body, R"({"ok":true})");
    auto texts = request_texts();
    // Guards the index two from the end. The device must be removed before the bus that holds it.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "bus/1/remove 1");
    EXPECT_EQ(texts.back(), "bus/remove 1");
    EXPECT_TRUE(viiper->wait_for_open_streams(0, 10s));
    EXPECT_EQ(call("DELETE", "/api/v1/pads/" + id).status, 404u);
}

TEST_F(PadsFixture, RumbleReachesTheFeedbackRoute)
{
    auto [pad, secret] = create("xbox360", "Deck");
    std::string id = pad["id"];
    auto before = call("GET", "/api/v1/pads/" + id + "/feedback");
    EXPECT_EQ(before.body, R"({"rumble":[0,0],"last_input_ms":0,"connected":true})");
    ASSERT_TRUE(viiper->wait_for_open_streams(1, 10s));
    // The explicit length builds the string from exactly two bytes. 0x40 and 0xC0 are the 64 and
    // 192 expected in the JSON.
    ASSERT_TRUE(viiper->send_output({ std::string("\x40\xC0", 2) }));
    nlohmann::json feedback;
    // The bytes arrive on another thread, so the route is polled for up to two seconds. The first
    // pass reads a null value, which the index operator turns into an object with an empty
    // "rumble".
    for (int i = 0; i < 100 && feedback["rumble"] != nlohmann::json { 64, 192 }; ++i) {
        std::this_thread::sleep_for(20ms);
        feedback = nlohmann::json::parse(call("GET", "/api/v1/pads/" + id + "/feedback").body);
    }
    EXPECT_EQ(feedback["rumble"], (nlohmann::json { 64, 192 }));
    auto listed = nlohmann::json::parse(call("GET", "/api/v1/pads").body);
    EXPECT_EQ(listed[0]["rumble"], (nlohmann::json { 64, 192 }));
    EXPECT_EQ(call("GET", "/api/v1/pads/0000abcd/feedback").body, R"({"error":"пад не найден"})");
}

// A Switch 2 Pro's output records carry flags: only one flagged as rumble moves the motors, and only its
// 32 amplitude bytes count. Hosts set the player LEDs when they attach, which must not read as rumble.
TEST_F(PadsFixture, SwitchProRumbleComesFromRumbleRecordsOnly)
{
    // Must be set before the pad is created, because the fake sends the LED record at the moment
    // of attaching.
    viiper->set_player_leds_on_attach(0x01);
    auto [pad, secret] = create("switch_pro", "Pro");
    std::string id = pad["id"];
    ASSERT_TRUE(viiper->wait_for_open_streams(1, 10s));
    auto rumble = [&] { return nlohmann::json::parse(call("GET", "/api/v1/pads/" + id + "/feedback").body)["rumble"]; };
    // Returns the last reading even after the five seconds have run out, so a failed comparison
    // prints what the route really gave.
    auto wait_for_rumble = [&](const nlohmann::json& expected) {
        for (int i = 0; i < 250 && rumble() != expected; ++i)
            std::this_thread::sleep_for(20ms);
        return rumble();
    };
    std::this_thread::sleep_for(200ms);  // the attach record has long arrived
    EXPECT_EQ(rumble(), (nlohmann::json { 0, 0 }));

    std::string amplitudes(32, '\0');
    // Two amplitudes at different places: the stronger one, 0x90, is expected for both motors, and
    // 0x10 must leave no trace.
    amplitudes[3] = '\x10';
    amplitudes[20] = '\x90';
    ASSERT_TRUE(viiper->send_output({ FakeViiper::ns2pro_rumble_record(amplitudes) }));
    EXPECT_EQ(wait_for_rumble({ 0x90, 0x90 }), (nlohmann::json { 0x90, 0x90 }));

    ASSERT_TRUE(viiper->send_output({ FakeViiper::ns2pro_led_record(0x05) }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rumble(), (nlohmann::json { 0x90, 0x90 })) << "an LED command leaves the motors as they were";

    // This record is flagged as rumble but has no amplitude. It must count as a stop and not be
    // skipped like the LED record, or the motors would run on.
    ASSERT_TRUE(viiper->send_output({ FakeViiper::ns2pro_rumble_record({}) }));
    EXPECT_EQ(wait_for_rumble({ 0, 0 }), (nlohmann::json { 0, 0 })) << "a rumble stop reads zero";
}

// After VIIPER dies and starts again it hands out bus 1 again: a pad of the earlier run shows that its
// device is gone, and removing it sends nothing to the new run, whose pad goes on.
TEST_F(PadsFixture, APadOfAnEarlierServerRunGoesStaleAndItsRemovalLeavesTheNewRunAlone)
{
    auto [old_pad, old_secret] = create("xbox360", "old");
    std::string old_id = old_pad["id"];
    ASSERT_TRUE(viiper->wait_for_open_streams(1, 10s));
    viiper->restart();
    auto old_info = [&] { return pad_state_snapshot(*find_pad(*state->viiper, old_id)); };
    // The loss is noticed by the pad's feeder some time after the restart, so the state is polled
    // for up to five seconds.
    for (int i = 0; i < 250 && old_info().connected; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(old_info().connected);
    EXPECT_EQ(old_info().error, "VIIPER закрыл поток устройства: сервер остановлен или устройство удалено");

    auto [fresh, fresh_secret] = create("xbox360", "new");
    std::string fresh_id = fresh["id"];
    // The new pad gets the same bus and device numbers as the old one. A removal request sent for
    // the old pad would therefore hit the new device.
    EXPECT_EQ(fresh["bus_id"], 1);
    EXPECT_EQ(fresh["dev_id"], "1");
    ASSERT_TRUE(viiper->wait_for_open_streams(1, 10s));
    size_t requests_before = request_texts().size();
    EXPECT_EQ(call("DELETE", "/api/v1/pads/" + old_id).status, 200u);
    // Comparing the count before and after shows that the removal stayed inside the daemon: the
    // list entry goes, but no request reaches the server.
    EXPECT_EQ(request_texts().size(), requests_before) << request_texts().back();
    EXPECT_TRUE(viiper->has_device(1, "1"));

    size_t reports_before = viiper->reports().size();
    send(datagram(fresh_id, fresh_secret, viiper::k_button_a));
    // Reports are counted from the number seen before sending, so the index below is the first new
    // one whatever came earlier.
    ASSERT_TRUE(viiper->wait_for_reports(reports_before + 1, 10s));
    EXPECT_EQ(viiper->reports()[reports_before].bus_id, 1u);
    auto listed = nlohmann::json::parse(call("GET", "/api/v1/pads").body);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["connected"], true);
    EXPECT_EQ(listed[0]["error"], "");
}

TEST_F(PadsFixture, PadsAreListedInCreationOrderAndStopViiperEndsEveryFeeder)
{
    create("xbox360", "one");
    create("dual_shock4", "two");
    auto [third, secret] = create("xbox360", " ");
    // The number follows the position among the pads and not the count of unnamed ones: two named
    // pads come first, so this is 3.
    EXPECT_EQ(third["name"], "Torvaline 3");
    auto listed = nlohmann::json::parse(call("GET", "/api/v1/pads").body);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["name"], "one");
    EXPECT_EQ(listed[1]["name"], "two");
    ASSERT_TRUE(viiper->wait_for_open_streams(3, 10s));
    // Fetched before the stop, because the list is empty afterwards and the pad could no longer be
    // found by its id.
    auto pad = find_pad(*state->viiper, third["id"].get<std::string>());
    stop_viiper(*state->viiper);
    EXPECT_EQ(call("GET", "/api/v1/pads").body, "[]");
    EXPECT_TRUE(viiper->wait_for_open_streams(0, 10s));
    // The feeder may clear the flag shortly after the stream has closed, so it gets about one
    // second.
    for (int i = 0; i < 50 && pad->connected; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(pad->connected);
    // A datagram after the feeder ended refreshes the time but does not bring the pad back.
    send(datagram(pad->id, pad->udp_secret, 0));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(pad->connected);
}

TEST_F(PadsFixture, FailedCreationsLeaveNothingBehind)
{
    // The requests are those expected after leaving out pings. An empty list means that the
    // creation was refused before a bus was made.
    struct Case {
        const char* name;
        std::function<void(FakeViiper&)> arrange;
        const char* kind;
        std::string failure;
        std::vector<std::string> requests;
    };
    const Case k_cases[] = {
        { "too old for dual_sense", [](FakeViiper& v) { v.set_version("0.6.2"); }, "dual_sense",
            "DualSense: нужен VIIPER 0.7.0 или новее, запущен 0.6.2. Обновите VIIPER на странице «Установка».", {} },
        { "development build of an older release", [](FakeViiper& v) { v.set_version("0.6.9-3-gabcdef1"); }, "switch_pro",
            "Switch 2 Pro: нужен VIIPER 0.7.0 или новее, запущен 0.6.9-3-gabcdef1. Обновите VIIPER на странице «Установка».", {} },
        { "unknown device type", [](FakeViiper& v) {
            // This version passes the gate for new kinds, so the refusal comes from the add
            // request. By then bus 1 exists and has to be removed again.
            v.set_version("0.9.1");
            v.set_add_problem(R"({"status":400,"title":"Bad Request","detail":"Unknown Device type"})");
        },
            "switch_pro",
            "Switch 2 Pro: VIIPER 0.9.1 не знает этот тип устройства. Нужен VIIPER 0.7.0 или новее — обновите его на странице «Установка».",
            { "bus/create", R"(bus/1/add {"type":"ns2pro"})", "bus/remove 1" } },
        { "no rights to attach", [](FakeViiper& v) {
             // Has the same 409 status as the "busy" case below, but only this one gets the advice
             // about rights. The difference lies in the detail text, not in the status.
             v.set_add_problem(R"({"status":409,"title":"Conflict","detail":"Failed to auto-attach device: exit status 1"})");
         },
            "xbox360",
            "создание устройства: 409 Conflict: Failed to auto-attach device: exit status 1. VIIPER подключает устройства через usbip attach: "
            "запустите его с правами на подключение USB/IP-устройств (root).",
            { "bus/create", R"(bus/1/add {"type":"xbox360"})", "bus/remove 1" } },
        { "add refused otherwise", [](FakeViiper& v) { v.set_add_problem(R"({"status":409,"title":"Conflict","detail":"busy"})"); },
            "xbox360", "создание устройства: 409 Conflict: busy", { "bus/create", R"(bus/1/add {"type":"xbox360"})", "bus/remove 1" } },
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case starts with an empty request list and hands out bus 1, which
        // the expected texts rely on.
        FakeViiper fresh;
        c.arrange(fresh);
        auto config = config_snapshot(*state->config);
        config.viiper.api_addr = fresh.address();
        // The kind is dereferenced unchecked, so every name in the table must be one that
        // read_pad_kind knows.
        auto created = create_pad(*state->viiper, config, "x", *read_pad_kind(c.kind));
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error(), c.failure);
        std::vector<std::string> texts;
        for (auto& request : fresh.requests())
            if (request.text != "ping")
                texts.push_back(request.text);
        EXPECT_EQ(texts, c.requests);
    }
    // All cases share the fixture's manager, so a pad left behind by any of them would be counted
    // here.
    EXPECT_EQ(list_pads(*state->viiper).size(), 0u);
}

// A running VIIPER is asked once, and the key is looked up once (each lookup may scan /proc for a root
// VIIPER); the key lives in the key file only.
TEST_F(PadsFixture, ACreationPingsOnceAndLooksUpTheKeyOnce)
{
    FakeViiper keyed(std::string("k3y"));
    // The setup, and the lambda with it, is copied into the manager. A shared counter lets the
    // test see calls made through each copy.
    auto lookups = std::make_shared<std::atomic<int>>(0);
    KeyFileSetup keys { .daemon_is_root = [lookups] { ++*lookups; return false; }, .proc_dir = home.root() / "proc",
        .system_key = home.root() / "etc" / "viiper.key.txt" };
    ASSERT_TRUE(save_viiper_key_file("k3y", keys).ok());
    auto manager = std::make_shared<ViiperManager>(state->log, keys);
    auto config = config_snapshot(*state->config);
    config.viiper.api_addr = keyed.address();
    // Without a password in the config, the key can come only from the file saved above, and the
    // creation succeeds only if it is found.
    config.viiper.password.clear();
    // Saving the key file may have used the same callback, so counting begins afresh right before
    // the creation.
    lookups->store(0);

    auto created = create_pad(*manager, config, "x", PadKind::Xbox360);
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(lookups->load(), 1);
    size_t pings = 0;
    for (auto& request : keyed.requests())
        pings += request.text == "ping";
    EXPECT_EQ(pings, 1u);
    // TearDown stops only the fixture's manager, so this one must be stopped here, while its fake
    // server is still alive.
    stop_viiper(*manager);
}

TEST_F(PadsFixture, AStreamThatCannotOpenRemovesTheDeviceAndTheBus)
{
    // Ends the keyless setup first: its input thread must be joined and its UDP port released
    // before start() uses both again.
    TearDown();
    start(std::string("pad-key"));
    // Connections: the probe, the bus, the device, then the stream, whose handshake is refused.
    viiper->refuse_connections({ 4 });
    auto created = create_pad(*state->viiper, config_snapshot(*state->config), "x", PadKind::Xbox360);
    ASSERT_FALSE(created.ok());
    EXPECT_TRUE(created.error().starts_with("подключение к устройству: ")) << created.error();
    // The stream's "bus/1/1" is absent because its connection was refused before the request was
    // read. Device and bus already existed, so both are removed, the device first.
    EXPECT_EQ(request_texts(), (std::vector<std::string> { "bus/create", R"(bus/1/add {"type":"xbox360"})", "bus/1/remove 1", "bus/remove 1" }));
}

TEST(PadChannel, HoldsEightStatesAndDropsTheRest)
{
    PadChannel channel;
    viiper::PadState state;
    // Numbers the states through their buttons, so the order in which they come out can be
    // checked.
    for (uint32_t i = 0; i < 8; ++i) {
        state.buttons = i;
        EXPECT_TRUE(channel.offer(state));
    }
    // The ninth state is the one refused. The eight waiting ones stay as they are, so the loop
    // below still reads 0 to 7.
    EXPECT_FALSE(channel.offer(state));
    for (uint32_t i = 0; i < 8; ++i) {
        ASSERT_EQ(channel.receive(state, 10ms), PadChannel::Received::State);
        EXPECT_EQ(state.buttons, i);
    }
    // An empty channel that is open reports a timeout, while a closed one reports Closed. The
    // feeder can thus tell a quiet pad from one that is ending.
    EXPECT_EQ(channel.receive(state, 10ms), PadChannel::Received::TimedOut);
    channel.close();
    EXPECT_EQ(channel.receive(state, 1s), PadChannel::Received::Closed);
    EXPECT_FALSE(channel.offer(state));
}

TEST(PadRumble, TheDeckGetsLargeThenSmallForEveryKind)
{
    struct Case {
        const char* name;
        PadKind kind;
        std::vector<uint8_t> report;
        // No value means that the record says nothing about the motors and they keep their state;
        // a pair of zeros means stop.
        std::optional<std::array<uint8_t, 2>> motors;
    };
    // A Switch 2 Pro record: 32 amplitude bytes, then flags (0x01 rumble, 0x02 player LEDs) and the LED mask.
    auto ns2pro = [](std::vector<uint8_t> amplitudes, uint8_t flags, uint8_t leds) {
        // Pads short lists with zeros, so the flags always land at index 32 and the LED mask at
        // 33, whatever the case gives.
        amplitudes.resize(32, 0);
        amplitudes.push_back(flags);
        amplitudes.push_back(leds);
        return amplitudes;
    };
    auto one_amplitude = [](size_t index, uint8_t value) {
        std::vector<uint8_t> amplitudes(32, 0);
        amplitudes[index] = value;
        return amplitudes;
    };
    // Where the device reports small before large, the pair is swapped: 10, 200 becomes 200, 10. A
    // Switch 2 Pro gives one value for both motors, the maximum of bytes 0 to 31; the cases with
    // byte 31 and with mask 0xff check both sides of that boundary.
    const Case k_cases[] = {
        { "xbox360 [large, small]", PadKind::Xbox360, { 0x40, 0xC0 }, std::array<uint8_t, 2> { 0x40, 0xC0 } },
        { "dualshock4 [small, large, colour, flash]", PadKind::DualShock4, { 10, 200, 1, 2, 3, 4, 5 }, std::array<uint8_t, 2> { 200, 10 } },
        { "dualsense [small, large, colour, leds]", PadKind::DualSense, { 10, 200, 1, 2, 3, 4 }, std::array<uint8_t, 2> { 200, 10 } },
        { "ns2pro rumble stop", PadKind::SwitchPro, ns2pro({}, 0x01, 0), std::array<uint8_t, 2> { 0, 0 } },
        { "ns2pro strongest amplitude", PadKind::SwitchPro, ns2pro({ 0, 0x20, 0, 0x90, 0x10 }, 0x01, 0), std::array<uint8_t, 2> { 0x90, 0x90 } },
        { "ns2pro last byte of the right motor", PadKind::SwitchPro, ns2pro(one_amplitude(31, 0x44), 0x01, 0), std::array<uint8_t, 2> { 0x44, 0x44 } },
        { "ns2pro flags and mask are no amplitude", PadKind::SwitchPro, ns2pro({}, 0x03, 0xff), std::array<uint8_t, 2> { 0, 0 } },
        { "ns2pro player LEDs alone", PadKind::SwitchPro, ns2pro({}, 0x02, 0x05), std::nullopt },
        { "ns2pro with no flags", PadKind::SwitchPro, ns2pro({ 0x70 }, 0x00, 0), std::nullopt },
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rumble_motors(c.kind, c.report), c.motors);
    }
}

TEST(PadVersionGate, OnlyReleasesBeforeTheNewKindsAreRefused)
{
    struct Case {
        const char* version;
        bool too_old;
    };
    // A version counts as too old only when it reads as a release below 0.7.0, with a leading "v"
    // and a suffix after the numbers ignored: 0.6.9-3-gabcdef1 is treated as 0.6.9. Texts without
    // a number are let through, and so is 0.0.1-dev although its number is lower.
    constexpr Case k_cases[] = {
        { "0.6.2", true }, { "v0.6.9", true }, { "0.6.9-3-gabcdef1", true }, { "0.7.0", false },
        { "0.7.0-7-g88f66f1", false }, { "0.9.1", false }, { "1.0", false }, { "0.0.1-dev", false },
        { "", false }, { "  ", false }, { "nightly", false },
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(viiper_too_old(c.version), c.too_old);
    }
}
