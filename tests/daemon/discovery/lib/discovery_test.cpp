/*
 * Checks which addresses count as local, what a discovery probe is answered with, and that a
 * running responder replies over UDP and stops when asked. The first three tests call
 * is_private_peer and discovery_reply directly, without a socket. The last one runs
 * discovery_responder on its own thread and gives it a callback that copies the info under a
 * mutex. The test changes that info between two probes, so the second reply shows whether the
 * responder asks for it afresh.
 */
#include "test_support.hpp"

#include "discovery/lib/discovery.hpp"
#include "trv/net_guard.hpp"
#include "trv/wake.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace trv;
using trv::test::repeated;

TEST(NetGuard, PrivateRanges)
{
    struct Case {
        const char* address;
        bool allowed;
    } cases[] = {
        { "10.1.2.3", true }, { "127.0.0.1", true }, { "169.254.9.9", true }, { "172.16.0.1", true },
        { "172.31.255.255", true }, { "192.168.1.20", true }, { "::1", true }, { "fd00::1", true },
        { "fe80::1", true }, { "172.32.0.1", false }, { "8.8.8.8", false }, { "0.0.0.1", false },
        { "100.64.0.1", false }, { "::ffff:192.168.1.2", false }, { "febf::1", true }, { "fec0::1", false },
        { "2001:db8::1", false }, { "", false }, { "not an address", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_private_peer(c.address), c.allowed);
    }
}

TEST(Discovery, ReplyFormAndProbeMatching)
{
    // The name holds quotes, a backslash, a newline and Cyrillic letters: the reply must escape
    // the first three and pass the letters through as UTF-8.
    DiscoveryInfo info { .name = "pc \"one\"\\\nпк", .daemon_id = "abcd", .api_port = 47830, .setup_done = false };
    auto reply = discovery_reply(info, "TORVALINE1?", "192.168.1.20");
    ASSERT_TRUE(reply);
    // Compared as text, so the order of the keys and the version string are part of what is
    // checked.
    EXPECT_EQ(*reply,
        "{\"magic\":\"TORVALINE1?\",\"name\":\"pc \\\"one\\\"\\\\\\nпк\",\"daemon_id\":\"abcd\",\"version\":\"0.7.7\","
        "\"port\":47830,\"setup_done\":false,\"address\":\"192.168.1.20\"}");
    // The probe is matched by its beginning: extra bytes after it are ignored, but the question
    // mark and the upper case are required.
    EXPECT_EQ(discovery_reply(info, "TORVALINE1?extra", "192.168.1.20"), reply);
    EXPECT_FALSE(discovery_reply(info, "TORVALINE1", "192.168.1.20"));
    EXPECT_FALSE(discovery_reply(info, "torvaline1?", "192.168.1.20"));
    // Senders outside the local network are not answered unless public access is on.
    EXPECT_FALSE(discovery_reply(info, "TORVALINE1?", "8.8.8.8"));
    info.allow_public = true;
    EXPECT_TRUE(discovery_reply(info, "TORVALINE1?", "8.8.8.8"));
}

TEST(Discovery, LongNameIsCutAtACharacterBoundary)
{
    struct Case {
        const char* name;
        std::string stored;
        std::string sent;
    };
    // The limit is 128 bytes, and a character goes in whole or not at all. 125 + 3 bytes for "€"
    // fit exactly, whereas 127 + 2 for "п" do not. A 22nd control escape would make 132 bytes, and
    // one escape after 125 letters would make 131.
    const Case cases[] = {
        { "exactly the limit", std::string(128, 'a'), std::string(128, 'a') },
        { "ASCII beyond the limit", std::string(65'000, 'a'), std::string(128, 'a') },
        // "п" is two bytes: 127 ASCII bytes leave room for none of it.
        { "two-byte letter across the limit", std::string(127, 'a') + "пк", std::string(127, 'a') },
        { "three-byte sign ending at the limit", std::string(125, 'a') + "€x", std::string(125, 'a') + "€" },
        // The limit counts the name as the reply writes it: 21 escapes of six bytes, 64 of two.
        { "control characters", std::string(128, '\x01'), repeated("\\u0001", 21) },
        { "quotes", std::string(200, '"'), repeated("\\\"", 64) },
        { "an escape that would cross the limit", std::string(125, 'a') + "\x01", std::string(125, 'a') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveryInfo info { .name = c.stored, .daemon_id = "abcd", .api_port = 1 };
        auto reply = discovery_reply(info, "TORVALINE1?", "192.168.1.20");
        ASSERT_TRUE(reply);
        // The search text runs on into the next key, so the name must end exactly where expected
        // and not merely start that way.
        EXPECT_NE(reply->find("\"name\":\"" + c.sent + "\",\"daemon_id\""), std::string::npos) << *reply;
        EXPECT_LT(reply->size(), 300u);
    }
}

TEST(Discovery, ResponderAnswersOverLoopbackAndStops)
{
    // A private port so this test does not depend on the fixed one being free.
    int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof any;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in pick = any;
    // Port 0 lets the kernel choose a free one, which getsockname reads back. This socket is then
    // closed so that the responder can bind the same number.
    pick.sin_port = 0;
    ::bind(other, reinterpret_cast<sockaddr*>(&pick), sizeof pick);
    ::getsockname(other, reinterpret_cast<sockaddr*>(&pick), &length);
    uint16_t port = ntohs(pick.sin_port);
    ::close(other);

    DiscoveryInfo info { .name = "pc", .daemon_id = "id", .api_port = 1234, .setup_done = false, .port = port };
    trv::StopSignal stop;
    std::mutex info_mutex;
    // The lambda returns by value, so the copy is made while the lock is still held and the
    // responder never works on info the test is changing.
    DiscoveryInfoSource current = [&] {
        std::lock_guard lock(info_mutex);
        return info;
    };
    std::thread responder([&] { EXPECT_TRUE(discovery_responder(port, current, stop).ok()); });
    // UDP does not hold a datagram for a socket that is not bound yet, so the responder gets time
    // to bind before the first probe.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With this limit a lost reply makes recv fail after 2 s instead of blocking the test for
    // good.
    timeval timeout { .tv_sec = 2, .tv_usec = 0 };
    ::setsockopt(probe, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The second probe comes after a rename and the end of setup: its reply carries the new values.
    for (const char* name : { "pc", "desk" }) {
        SCOPED_TRACE(name);
        ::sendto(probe, "TORVALINE1?", 11, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
        char buffer[512];
        ssize_t n = ::recv(probe, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        std::string reply(buffer, static_cast<size_t>(n));
        EXPECT_NE(reply.find("\"address\":\"127.0.0.1\""), std::string::npos);
        EXPECT_NE(reply.find("\"name\":\"" + std::string(name) + "\""), std::string::npos) << reply;
        // Read without the lock, which does no harm: only this thread writes info, and the
        // responder just copies it.
        EXPECT_NE(reply.find(std::string("\"setup_done\":") + (info.setup_done ? "true" : "false")), std::string::npos) << reply;
        std::lock_guard lock(info_mutex);
        info.name = "desk";
        info.setup_done = true;
    }
    // The responder may be waiting for a datagram at this point, so the time until join returns
    // shows that the stop request itself ends the wait.
    auto asked = std::chrono::steady_clock::now();
    stop.request();
    responder.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2000));
    ::close(probe);
}
