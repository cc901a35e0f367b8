// Latency of one gamepad datagram: from sendto() on loopback to the input report arriving at the fake
// VIIPER's device stream, in plain and keyed mode, against a bare UDP-to-TCP relay on the same loopback.
// 1 kHz for the given seconds (default 10). Prints p50, p99 and max in microseconds.
#include "fake_viiper.hpp"

#include "pads/pads.hpp"
#include "pads/udp_input.hpp"
#include "pads/viiper.hpp"
#include "state.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <map>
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

// Datagram i carries 2i in the left stick's X, which the Xbox 360 report keeps in bytes 6-7: reports are
// matched to their datagram by that value, so a dropped datagram does not shift the pairs.
int16_t stick_code(size_t i) { return static_cast<int16_t>(2 * (i % 15000)); }

std::vector<uint8_t> datagram(const std::string& id, const std::string& secret, uint32_t buttons, size_t i)
{
    std::vector<uint8_t> bytes(64, 0);
    std::memcpy(bytes.data(), "TRVI", 4);
    bytes[4] = 1;
    uint32_t value = static_cast<uint32_t>(std::stoul(id, nullptr, 16));
    std::memcpy(bytes.data() + 8, &value, 4);
    auto tag = viiper::pad_tag(secret);
    std::memcpy(bytes.data() + 16, tag.data(), tag.size());
    std::memcpy(bytes.data() + 24, &buttons, 4);
    int16_t code = stick_code(i);
    std::memcpy(bytes.data() + 32, &code, 2);
    return bytes;
}

void print(const char* name, std::vector<Clock::duration> latencies, size_t sent)
{
    std::sort(latencies.begin(), latencies.end());
    auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    if (latencies.empty()) {
        std::printf("%-8s no reports\n", name);
        return;
    }
    std::printf("%-8s sent %zu, arrived %zu, p50 %.0f us, p99 %.0f us, max %.0f us\n", name, sent, latencies.size(),
        us(latencies[latencies.size() / 2]), us(latencies[latencies.size() * 99 / 100]), us(latencies.back()));
}

// Sends at 1 kHz; the send times, in order.
std::vector<Clock::time_point> send_for(int fd, uint16_t port, std::chrono::seconds duration,
    const std::function<std::vector<uint8_t>(size_t)>& make)
{
    auto to = loopback(port);
    std::vector<Clock::time_point> sent;
    auto next = Clock::now();
    auto end = next + duration;
    for (size_t i = 0; Clock::now() < end; ++i) {
        auto bytes = make(i);
        sent.push_back(Clock::now());
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        next += 1ms;
        std::this_thread::sleep_until(next);
    }
    return sent;
}

void bench_daemon(const char* name, std::optional<std::string> key, std::chrono::seconds duration)
{
    trv::test::FakeViiper viiper(key);
    trv::DaemonConfig config = trv::default_config();
    config.viiper.api_addr = viiper.address();
    config.viiper.password = key.value_or("");
    auto log = std::make_shared<trv::EventLog>();
    auto manager = std::make_shared<trv::ViiperManager>(log, trv::KeyFileSetup { .daemon_is_root = [] { return false; },
        .proc_dir = "/nonexistent", .system_key = "/nonexistent/viiper.key.txt" });
    auto created = trv::create_pad(*manager, config, "bench", trv::PadKind::Xbox360);
    if (!created.ok()) {
        std::printf("%s: %s\n", name, created.error().c_str());
        return;
    }
    int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t port = bound_port(probe);
    ::close(probe);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread input(trv::udp_input_loop, manager, stop, log, port, "127.0.0.1");
    std::this_thread::sleep_for(200ms);
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    auto sent = send_for(fd, port, duration,
        [&](size_t i) { return datagram(created->info.id, created->udp_secret, i % 2 ? viiper::k_button_a : viiper::k_button_b, i); });
    viiper.wait_for_reports(sent.size(), 2s);
    auto reports = viiper.reports();
    std::vector<Clock::duration> latencies;
    std::map<int16_t, size_t> index_of;
    for (size_t i = 0; i < sent.size(); ++i) {
        auto state = viiper::parse_input_packet(datagram(created->info.id, created->udp_secret, 0, i))->state;
        auto report = viiper::encode_input_report(trv::PadKind::Xbox360, state);
        int16_t encoded;
        std::memcpy(&encoded, report.bytes.data() + 6, 2);
        index_of[encoded] = i;
    }
    for (auto& report : reports) {
        int16_t encoded;
        std::memcpy(&encoded, report.bytes.data() + 6, 2);
        if (auto found = index_of.find(encoded); found != index_of.end() && report.bytes != std::string(20, '\0'))
            latencies.push_back(report.at - sent[found->second]);
    }
    print(name, latencies, sent.size());
    ::close(fd);
    trv::stop_pads(*manager);
    stop->store(true);
    input.join();
}

// The floor: a thread that reads each datagram and writes 20 bytes to a TCP socket, read on the other end.
void bench_relay(std::chrono::seconds duration)
{
    int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t port = bound_port(udp);
    timeval wait { .tv_sec = 0, .tv_usec = 500'000 };
    ::setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    uint16_t tcp_port = bound_port(listener);
    ::listen(listener, 1);
    int out = ::socket(AF_INET, SOCK_STREAM, 0);
    auto address = loopback(tcp_port);
    ::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int in = ::accept(listener, nullptr, nullptr);
    int on = 1;
    ::setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::atomic<bool> done { false };
    std::vector<Clock::time_point> arrived;
    std::thread relay([&] {
        uint8_t buffer[128];
        while (!done)
            if (::recv(udp, buffer, sizeof buffer, 0) > 0)
                (void)!::send(out, buffer, 20, MSG_NOSIGNAL);
        ::shutdown(out, SHUT_WR);
    });
    std::thread reader([&] {
        uint8_t buffer[20];
        size_t have = 0;
        for (ssize_t n; (n = ::recv(in, buffer + have, sizeof buffer - have, 0)) > 0;)
            if ((have += static_cast<size_t>(n)) == sizeof buffer) {
                arrived.push_back(Clock::now());
                have = 0;
            }
    });
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    auto sent = send_for(fd, port, duration, [](size_t) { return std::vector<uint8_t>(64, 1); });
    std::this_thread::sleep_for(200ms);
    done = true;
    relay.join();
    reader.join();
    std::vector<Clock::duration> latencies;
    for (size_t i = 0; i < std::min(sent.size(), arrived.size()); ++i)
        latencies.push_back(arrived[i] - sent[i]);
    print("relay", latencies, sent.size());
    for (int descriptor : { fd, udp, listener, out, in })
        ::close(descriptor);
}

}  // namespace

int main(int argc, char** argv)
{
    std::chrono::seconds duration(argc > 1 ? std::atoi(argv[1]) : 10);
    bench_relay(duration);
    bench_daemon("plain", std::nullopt, duration);
    bench_daemon("keyed", std::string("bench-key"), duration);
}
