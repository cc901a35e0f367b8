// Latency of one gamepad datagram: from sendto() on loopback to the input report arriving at the fake
// VIIPER's device stream, in plain and keyed mode, against a bare UDP-to-TCP relay on the same loopback.
// The three sides take turns in rounds of one second at 1 kHz (relay, plain, keyed, then the other way
// round), the given number of rounds each (default 10), so that a change in the machine's load falls on
// every side alike. Every datagram carries its side's sequence number, which comes back in what arrives:
// a lost or merged datagram leaves out its own pair and no other. Prints, per side, what was sent and
// matched, p50, p99 and max in microseconds, and the daemon's p50 and p99 over the relay's.
#include "fake_viiper.hpp"

#include "pads/pads.hpp"
#include "pads/udp_input.hpp"
#include "pads/viiper.hpp"
#include "state.hpp"
#include "trv/wake.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

uint16_t bound_port(int fd)
{
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A sequence number rides in the left stick: 15 bits in X, the next 15 in Y (a day and more at 1 kHz).
// Both come back unchanged in the Xbox 360 report (bytes 6-7 and 8-9), since v / 32767 maps every int16
// back to itself.
constexpr uint32_t k_sequence_limit = 1u << 30;

void put_sequence(uint8_t* controls, uint32_t sequence)
{
    int16_t x = static_cast<int16_t>(sequence & 0x7fff);
    int16_t y = static_cast<int16_t>(sequence >> 15 & 0x7fff);
    std::memcpy(controls, &x, 2);
    std::memcpy(controls + 2, &y, 2);
}

uint32_t get_sequence(const uint8_t* sticks)
{
    int16_t x = 0;
    int16_t y = 0;
    std::memcpy(&x, sticks, 2);
    std::memcpy(&y, sticks + 2, 2);
    return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 15;
}

struct Arrival {
    uint32_t sequence;
    Clock::time_point at;
};

// One side of the comparison: where its datagrams go, how they are made, and what came back.
class Side {
public:
    virtual ~Side() = default;
    virtual const char* name() const = 0;
    virtual uint16_t port() const = 0;
    virtual std::vector<uint8_t> datagram(uint32_t sequence) const = 0;
    // Everything that arrived so far, after waiting a little for the last sends.
    virtual std::vector<Arrival> arrivals(size_t sent) = 0;

    // Sequence numbers start at 1, so that a neutral report (all zero) never matches a send.
    std::vector<Clock::time_point> sent_at { Clock::time_point() };
};

// The floor: a thread that reads each datagram and writes its first 20 bytes (the sequence number first) to
// a TCP socket, read on the other end.
class Relay final : public Side {
public:
    Relay()
    {
        m_udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        m_port = bound_port(m_udp);
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        uint16_t tcp_port = bound_port(listener);
        ::listen(listener, 1);
        m_out = ::socket(AF_INET, SOCK_STREAM, 0);
        auto address = loopback(tcp_port);
        ::connect(m_out, reinterpret_cast<sockaddr*>(&address), sizeof address);
        m_in = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        int on = 1;
        ::setsockopt(m_out, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_relay = std::thread([this] {
            uint8_t buffer[128];
            while (!m_stop.requested()) {
                pollfd watch { m_udp, POLLIN, 0 };
                if (trv::wait_or_stop(m_stop, { &watch, 1 }) == trv::Woken::Ready && ::recv(m_udp, buffer, sizeof buffer, 0) > 0)
                    (void)!::send(m_out, buffer, 20, MSG_NOSIGNAL);
            }
            ::shutdown(m_out, SHUT_WR);
        });
        m_reader = std::thread([this] {
            uint8_t buffer[20];
            size_t have = 0;
            for (ssize_t n; (n = ::recv(m_in, buffer + have, sizeof buffer - have, 0)) > 0;) {
                if ((have += static_cast<size_t>(n)) < sizeof buffer)
                    continue;
                std::lock_guard lock(m_mutex);
                m_arrived.push_back({ get_sequence(buffer), Clock::now() });
                have = 0;
            }
        });
    }
    ~Relay() override
    {
        m_stop.request();
        m_relay.join();
        m_reader.join();
        for (int descriptor : { m_udp, m_out, m_in })
            ::close(descriptor);
    }

    const char* name() const override { return "relay"; }
    uint16_t port() const override { return m_port; }
    std::vector<uint8_t> datagram(uint32_t sequence) const override
    {
        std::vector<uint8_t> bytes(64, 1);
        put_sequence(bytes.data(), sequence);
        return bytes;
    }
    std::vector<Arrival> arrivals(size_t) override
    {
        std::this_thread::sleep_for(200ms);
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }

private:
    int m_udp = -1, m_out = -1, m_in = -1;
    uint16_t m_port = 0;
    trv::StopSignal m_stop;
    std::thread m_relay, m_reader;
    std::mutex m_mutex;
    std::vector<Arrival> m_arrived;
};

// The daemon's input thread with one Xbox 360 pad on a fake VIIPER, plain or keyed.
class Daemon final : public Side {
public:
    Daemon(const char* name, std::optional<std::string> key) : m_name(name), m_viiper(key)
    {
        trv::DaemonConfig config = trv::default_config();
        config.viiper.api_addr = m_viiper.address();
        config.viiper.password = key.value_or("");
        auto log = std::make_shared<trv::EventLog>();
        m_manager = std::make_shared<trv::ViiperManager>(log, trv::KeyFileSetup { .daemon_is_root = [] { return false; },
            .proc_dir = "/nonexistent", .system_key = "/nonexistent/viiper.key.txt" });
        auto created = trv::create_pad(*m_manager, config, "bench", trv::PadKind::Xbox360);
        if (!created.ok()) {
            std::fprintf(stderr, "%s: %s\n", name, created.error().c_str());
            std::exit(1);
        }
        m_id = static_cast<uint32_t>(std::stoul(created->info.id, nullptr, 16));
        m_tag = viiper::pad_tag(created->udp_secret);
        int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
        m_port = bound_port(probe);
        ::close(probe);
        m_input = std::thread(trv::udp_input_loop, m_manager, m_stop, log, m_port, "127.0.0.1");
        std::this_thread::sleep_for(200ms);
    }
    ~Daemon() override
    {
        trv::stop_pads(*m_manager);
        m_stop->request();
        m_input.join();
    }

    const char* name() const override { return m_name; }
    uint16_t port() const override { return m_port; }
    // Buttons A and B in turn, so that no two reports in a row are alike and none is neutral.
    std::vector<uint8_t> datagram(uint32_t sequence) const override
    {
        std::vector<uint8_t> bytes(64, 0);
        std::memcpy(bytes.data(), "TRVI", 4);
        bytes[4] = 1;
        std::memcpy(bytes.data() + 8, &m_id, 4);
        std::memcpy(bytes.data() + 16, m_tag.data(), m_tag.size());
        uint32_t buttons = sequence % 2 ? viiper::k_button_a : viiper::k_button_b;
        std::memcpy(bytes.data() + 24, &buttons, 4);
        put_sequence(bytes.data() + 32, sequence);
        return bytes;
    }
    std::vector<Arrival> arrivals(size_t sent) override
    {
        m_viiper.wait_for_reports(sent, 2s);
        std::vector<Arrival> arrived;
        for (const auto& report : m_viiper.reports()) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(report.bytes.data());
            uint32_t buttons = 0;
            if (report.bytes.size() >= 10)
                std::memcpy(&buttons, bytes, 4);
            if (buttons != 0)
                arrived.push_back({ get_sequence(bytes + 6), report.at });
        }
        return arrived;
    }

private:
    const char* m_name;
    trv::test::FakeViiper m_viiper;
    std::shared_ptr<trv::ViiperManager> m_manager;
    std::shared_ptr<trv::StopSignal> m_stop = std::make_shared<trv::StopSignal>();
    std::thread m_input;
    uint32_t m_id = 0;
    viiper::PadTag m_tag {};
    uint16_t m_port = 0;
};

// One round: 1000 datagrams a second for a second, each send time kept under its sequence number.
void send_round(int fd, Side& side)
{
    auto to = loopback(side.port());
    auto next = Clock::now();
    for (int i = 0; i < 1000 && side.sent_at.size() < k_sequence_limit; ++i) {
        auto sequence = static_cast<uint32_t>(side.sent_at.size());
        auto bytes = side.datagram(sequence);
        side.sent_at.push_back(Clock::now());
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        next += 1ms;
        std::this_thread::sleep_until(next);
    }
}

struct Figures {
    double p50 = 0, p99 = 0;
};

Figures report(Side& side)
{
    size_t sent = side.sent_at.size() - 1;
    std::vector<bool> matched(side.sent_at.size(), false);
    std::vector<Clock::duration> latencies;
    for (const auto& arrival : side.arrivals(sent)) {
        // The first arrival of a sequence number counts; a repeat or an unknown number is left out.
        if (arrival.sequence == 0 || arrival.sequence >= side.sent_at.size() || matched[arrival.sequence])
            continue;
        matched[arrival.sequence] = true;
        latencies.push_back(arrival.at - side.sent_at[arrival.sequence]);
    }
    if (latencies.empty()) {
        std::printf("%-6s sent %zu, nothing arrived\n", side.name(), sent);
        return {};
    }
    std::sort(latencies.begin(), latencies.end());
    auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    Figures figures { us(latencies[latencies.size() / 2]), us(latencies[latencies.size() * 99 / 100]) };
    std::printf("%-6s sent %zu, matched %zu, p50 %.0f us, p99 %.0f us, max %.0f us\n", side.name(), sent, latencies.size(),
        figures.p50, figures.p99, us(latencies.back()));
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Relay relay;
    Daemon plain("plain", std::nullopt);
    Daemon keyed("keyed", std::string("bench-key"));
    std::vector<Side*> sides { &relay, &plain, &keyed };
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    for (int round = 0; round < rounds; ++round) {
        for (Side* side : sides)
            send_round(fd, *side);
        std::reverse(sides.begin(), sides.end());
    }
    ::close(fd);
    std::printf("%d rounds of 1 s at 1 kHz per side, in turns\n", rounds);
    auto floor = report(relay);
    for (Daemon* side : { &plain, &keyed }) {
        auto figures = report(*side);
        if (floor.p50 > 0)
            std::printf("%-6s over the relay: p50 %.2fx, p99 %.2fx\n", side->name(), figures.p50 / floor.p50, figures.p99 / floor.p99);
    }
}
