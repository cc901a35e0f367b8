// The API's connection slots on the real binary: connections held open, idle or in the middle of a
// request head, cannot keep a deck's request out.
#include "test_support.hpp"

#include "pairing/lib/auth.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr const char* k_token = "00112233445566778899aabbccddeeff0011223344556677";

// One TCP connection to the daemon from a chosen loopback address (all of 127.0.0.0/8 is local).
class Peer {
public:
    Peer(const char* source, uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0
            && ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    }
    ~Peer() { ::close(m_fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool connected() const { return m_connected; }
    bool send(std::string_view bytes) { return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }

    // The reply's status line; "" when the daemon closed the connection or said nothing within 10 s.
    std::string status_line()
    {
        std::string got;
        while (got.find("\r\n") == std::string::npos) {
            pollfd watch { m_fd, POLLIN, 0 };
            char buffer[4096];
            ssize_t count = ::poll(&watch, 1, 10'000) == 1 ? ::recv(m_fd, buffer, sizeof buffer, 0) : 0;
            if (count <= 0)
                return {};
            got.append(buffer, size_t(count));
        }
        return got.substr(0, got.find("\r\n"));
    }

    // True when the daemon has closed the connection.
    bool closed()
    {
        pollfd watch { m_fd, POLLIN, 0 };
        if (::poll(&watch, 1, 0) != 1)
            return false;
        char byte;
        return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

private:
    int m_fd;
    bool m_connected = false;
};

class Connections : public testing::Test {
protected:
    void SetUp() override
    {
        m_port = trv::test::free_tcp_port(true);
        trv::test::write_text(m_home.config() / "daemon.toml",
            "api_port = " + std::to_string(m_port) + "\ninput_port = " + std::to_string(m_port + 1) + "\napi_token = \""
                + k_token + "\"\napi_password_hash = \"" + trv::hash_password("pass")
                + "\"\nsetup_done = true\n\n[viiper]\nauto_start = false\n");
        m_daemon = std::make_unique<trv::test::DaemonProcess>(std::vector<std::string> { "--headless" }, m_home.root() / "out");
        ASSERT_TRUE(m_daemon->wait_for_output("torvaline работает в фоне", 10s)) << m_daemon->err();
        ASSERT_TRUE(m_daemon->wait_for_output("HTTP API на http://0.0.0.0:", 10s, true)) << m_daemon->err();
    }

    void TearDown() override
    {
        m_daemon->signal(SIGTERM);
        EXPECT_EQ(m_daemon->wait(5s), std::optional<int>(0));
    }

    std::string status_from(const char* source)
    {
        Peer deck(source, m_port);
        if (!deck.send(std::string("GET /api/v1/status HTTP/1.1\r\nAuthorization: Bearer ") + k_token + "\r\n\r\n"))
            return "not sent";
        return deck.status_line();
    }

    trv::test::TempHome m_home;
    uint16_t m_port = 0;
    std::unique_ptr<trv::test::DaemonProcess> m_daemon;
};

}  // namespace

// 500 idle connections from one address filled all 256 slots and the deck's next request was closed
// unanswered. Now one address keeps at most 64, and the one idle longest makes room for a newcomer.
TEST_F(Connections, IdleConnectionsFromOneAddressGiveWayToTheDeck)
{
    std::vector<std::unique_ptr<Peer>> held;
    for (int i = 0; i < 500; ++i) {
        held.push_back(std::make_unique<Peer>("127.0.0.1", m_port));
        ASSERT_TRUE(held.back()->connected()) << i;
    }
    EXPECT_EQ(status_from("127.0.0.1"), "HTTP/1.1 200 OK");

    // Each newcomer closed the oldest: of the 500, the newest 63 are open (the status request took
    // the 64th place), and they are served like any connection. The closes were sent before the
    // status reply, so they have all arrived.
    auto closed_among = [&held](size_t from, size_t to) {
        size_t count = 0;
        for (size_t i = from; i < to; ++i)
            count += held[i]->closed();
        return count;
    };
    EXPECT_EQ(closed_among(0, 437), 437u);
    EXPECT_EQ(closed_among(437, 500), 0u);
    ASSERT_TRUE(held.back()->send("GET /api/v1/ping HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(held.back()->status_line(), "HTTP/1.1 200 OK");
}

// Connections that send the first byte of a request and stall kept their places while the header
// deadline was the 30 s idle limit, and bytes waiting protected them: 64 of them from each of four
// addresses filled every slot, and the deck's requests were closed unanswered. Now the one whose request
// has waited longest to arrive makes room.
TEST_F(Connections, StalledRequestHeadsGiveWayToTheDeck)
{
    const char* sources[] = { "127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14" };
    std::vector<std::unique_ptr<Peer>> stalled;
    for (const char* source : sources) {
        for (int i = 0; i < 64; ++i) {
            stalled.push_back(std::make_unique<Peer>(source, m_port));
            ASSERT_TRUE(stalled.back()->send("G")) << source << " " << i;
        }
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(status_from("127.0.0.20"), "HTTP/1.1 200 OK") << i;
}

// A request head must be whole a few seconds after its first byte, while a connection may wait far
// longer for a request to begin: the stalled head is closed first although its connection is younger.
TEST_F(Connections, AStalledHeadIsClosedBeforeAnIdleConnection)
{
    Peer idle("127.0.0.1", m_port);
    Peer stalled("127.0.0.1", m_port);
    ASSERT_TRUE(stalled.send("GET /api/v1/ping HTTP/1.1\r\n"));
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!stalled.closed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(stalled.closed());
    EXPECT_FALSE(idle.closed());
    ASSERT_TRUE(idle.send("GET /api/v1/ping HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(idle.status_line(), "HTTP/1.1 200 OK");
}
