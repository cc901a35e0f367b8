// Loads a running daemon's API the way a hostile LAN peer would, while a deck asks for the authenticated
// status, and prints what the load changed against the daemon's own idle figures from the same run.
// Started by the benchmark scripts inside a private network.
//
//   api_load_bench open-page PID PORT PUBLIC_ADDRESS TOKEN [SECONDS] [CLIENTS]
//     public clients on the open status page: the daemon's added memory and CPU, the deck's latency.
//     They connect from PUBLIC_ADDRESS to PUBLIC_ADDRESS (an address of the private network's loopback
//     interface that the daemon counts as public).
//   api_load_bench held PORT TOKEN [COUNT]
//     COUNT idle connections held from 127.0.0.1: the deck's latency on new connections from there.
//     The deck connects from 127.0.0.1.
//   api_load_bench stalled PORT TOKEN [ADDRESSES] [PER_ADDRESS] [SECONDS] [HEADER_DEADLINE_MS]
//     ADDRESSES x PER_ADDRESS connections from 127.0.1.1, 127.0.1.2, ... that each send one byte of a
//     request and stall; 500 ms before the daemon's header deadline each completes a ping and sends one
//     byte of the next (one found closed connects again then). A deck at 127.0.2.1 asks for the status
//     once a second on a kept connection (a request that fails is tried once more on a new one, as HTTP
//     clients do with a kept connection), for SECONDS without them, then for SECONDS with them.
//   api_load_bench burst PID PORT TOKEN [CLIENTS] [ROUNDS]
//     ROUNDS bursts of CLIENTS connections at once, each sending a large JSON body to the remote route:
//     the daemon's resident memory before, at the peak and while it idles for 60 s afterwards.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One keep-alive HTTP/1.1 client; reconnects when the daemon closes the connection.
class KeepAliveClient {
public:
    KeepAliveClient(std::string source, std::string target, uint16_t port)
        : m_source(std::move(source)), m_target(std::move(target)), m_port(port)
    {
    }
    ~KeepAliveClient() { drop(); }

    // Sends the request and reads the whole reply (Content-Length framing); false on any failure.
    bool exchange(const std::string& request, std::string* body = nullptr)
    {
        if (m_fd < 0 && !connect_now())
            return false;
        if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return fail();
        size_t head_end;
        while ((head_end = m_pending.find("\r\n\r\n")) == std::string::npos) {
            if (!read_more())
                return fail();
        }
        auto at = m_pending.find("Content-Length: ");
        if (at == std::string::npos || at > head_end)
            return fail();
        size_t total = head_end + 4 + std::stoul(m_pending.substr(at + 16));
        while (m_pending.size() < total) {
            if (!read_more())
                return fail();
        }
        bool ok = m_pending.starts_with("HTTP/1.1 200");
        if (body)
            *body = m_pending.substr(head_end + 4, total - head_end - 4);
        m_pending.erase(0, total);
        return ok;
    }

private:
    bool connect_now()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        timeval wait { 5, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_source.c_str(), &local.sin_addr);
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(m_port);
        ::inet_pton(AF_INET, m_target.c_str(), &remote.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
            return fail();
        return true;
    }

    bool read_more()
    {
        char buffer[65536];
        ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        m_pending.append(buffer, size_t(got));
        return true;
    }

    bool fail()
    {
        drop();
        return false;
    }

    void drop()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_pending.clear();
    }

    std::string m_source, m_target;
    uint16_t m_port;
    int m_fd = -1;
    std::string m_pending;
};

// Resident memory of the process in KiB.
long resident_kib(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return 0;
}

// User plus system CPU time of the process, in clock ticks.
long cpu_ticks(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stol(field);
        if (index == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

struct Latencies {
    std::vector<double> ms;
    int failures = 0;

    double percentile(double p) const
    {
        if (ms.empty())
            return -1;
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
};

// One authenticated status request of the deck, timed, then a pause of 10 ms.
void ask_status(KeepAliveClient& deck, const std::string& token, Latencies& out)
{
    std::string request = "GET /api/v1/status HTTP/1.1\r\nHost: bench\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    auto start = Clock::now();
    if (deck.exchange(request))
        out.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    else
        ++out.failures;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The deck on one keep-alive connection until `stop`.
Latencies deck_status(uint16_t port, const std::string& token, const std::atomic<bool>& stop)
{
    KeepAliveClient deck("127.0.0.1", "127.0.0.1", port);
    Latencies out;
    while (!stop.load())
        ask_status(deck, token, out);
    return out;
}

Latencies deck_for(uint16_t port, const std::string& token, std::chrono::seconds span)
{
    std::atomic<bool> stop { false };
    std::thread timer([&] {
        std::this_thread::sleep_for(span);
        stop = true;
    });
    auto result = deck_status(port, token, stop);
    timer.join();
    return result;
}

// Twenty requests of the deck, each on a connection of its own.
Latencies fresh_status(uint16_t port, const std::string& token)
{
    Latencies out;
    for (int i = 0; i < 20; ++i) {
        KeepAliveClient deck("127.0.0.1", "127.0.0.1", port);
        ask_status(deck, token, out);
    }
    return out;
}

void print_latencies(const char* label, const Latencies& latencies)
{
    std::printf("  %s: deck status p50 %.2f ms, max %.2f ms (%zu answered, %d failed)\n", label,
        latencies.percentile(0.5), latencies.percentile(1.0), latencies.ms.size(), latencies.failures);
}

int held_connections(uint16_t port, const std::string& token, int count)
{
    print_latencies("nothing held", fresh_status(port, token));
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            ::close(fd);
            continue;
        }
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    char label[64];
    std::snprintf(label, sizeof label, "%zu idle held", held.size());
    print_latencies(label, fresh_status(port, token));
    size_t open = 0;
    for (int fd : held) {
        char byte;
        ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        open += got < 0 && errno == EAGAIN;
        ::close(fd);
    }
    std::printf("  of the %zu held, %zu were still open at the end\n", held.size(), open);
    return 0;
}

// One connection of the stalling clients.
struct Staller {
    std::string source;
    int fd = -1;
    Clock::time_point renew_at;
};

bool connect_staller(Staller& staller, uint16_t port)
{
    staller.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, staller.source.c_str(), &local.sin_addr);
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(staller.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || (::connect(staller.fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
        ::close(staller.fd);
        staller.fd = -1;
        return false;
    }
    return true;
}

// Keeps every staller's connection holding one byte of a request until `stop`; counts the connections
// the daemon closed.
void run_stallers(std::vector<Staller>& stallers, uint16_t port, std::chrono::milliseconds renew_every,
    const std::atomic<bool>& stop, std::atomic<long>& closed)
{
    const std::string renewal = "ET /api/v1/ping HTTP/1.1\r\nHost: bench\r\n\r\nG";
    std::vector<pollfd> watch;
    while (!stop.load()) {
        auto now = Clock::now();
        auto next = now + std::chrono::milliseconds(200);
        for (auto& staller : stallers) {
            if (staller.renew_at <= now) {
                bool kept = staller.fd >= 0
                    && ::send(staller.fd, renewal.data(), renewal.size(), MSG_NOSIGNAL) == ssize_t(renewal.size());
                if (!kept) {
                    if (staller.fd >= 0)
                        ::close(staller.fd);
                    // A connection still in progress takes the byte once it is up: it stays in the socket.
                    if (connect_staller(staller, port)) {
                        pollfd up { staller.fd, POLLOUT, 0 };
                        ::poll(&up, 1, 1000);
                        (void)::send(staller.fd, "G", 1, MSG_NOSIGNAL);
                    }
                }
                staller.renew_at = now + renew_every;
            }
            next = std::min(next, staller.renew_at);
        }
        watch.clear();
        for (auto& staller : stallers)
            watch.push_back(pollfd { staller.fd, POLLIN, 0 });
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (::poll(watch.data(), watch.size(), int(std::max<long>(0, wait))) <= 0)
            continue;
        for (size_t i = 0; i < watch.size(); ++i) {
            if (!(watch[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char sink[4096];
            ssize_t got = ::recv(stallers[i].fd, sink, sizeof sink, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN)) {
                ::close(stallers[i].fd);
                stallers[i].fd = -1;
                closed.fetch_add(1);
            }
        }
    }
    for (auto& staller : stallers) {
        if (staller.fd >= 0)
            ::close(staller.fd);
    }
}

struct DeckSeconds {
    Latencies latencies;
    int retried = 0;  // answered on the second try
};

// The deck: one status a second on a kept connection, tried once more on a new one when it fails.
DeckSeconds deck_each_second(uint16_t port, const std::string& token, int seconds)
{
    KeepAliveClient deck("127.0.2.1", "127.0.0.1", port);
    std::string request = "GET /api/v1/status HTTP/1.1\r\nHost: bench\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    DeckSeconds out;
    auto tick = Clock::now();
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_until(tick);
        tick += std::chrono::seconds(1);
        auto start = Clock::now();
        bool answered = deck.exchange(request);
        if (!answered && deck.exchange(request)) {
            answered = true;
            ++out.retried;
        }
        if (answered)
            out.latencies.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        else
            ++out.latencies.failures;
    }
    return out;
}

void print_deck(const char* label, const DeckSeconds& deck)
{
    const auto& l = deck.latencies;
    double asked = double(l.ms.size()) + l.failures;
    std::printf("  %s: %zu of %.0f answered (%.1f %%, %d on the second try); p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
        label, l.ms.size(), asked, asked > 0 ? 100.0 * double(l.ms.size()) / asked : 0.0, deck.retried,
        l.percentile(0.5), l.percentile(0.99), l.percentile(1.0));
}

int stalled_heads(int argc, char** argv)
{
    auto port = uint16_t(std::atoi(argv[2]));
    std::string token = argv[3];
    int addresses = argc > 4 ? std::atoi(argv[4]) : 8;
    int per_address = argc > 5 ? std::atoi(argv[5]) : 64;
    int seconds = argc > 6 ? std::atoi(argv[6]) : 60;
    std::chrono::milliseconds deadline(argc > 7 ? std::atoi(argv[7]) : 5000);
    auto renew_every = deadline - std::chrono::milliseconds(500);

    std::printf("deck status once a second from 127.0.2.1, %d s each side:\n", seconds);
    print_deck("alone", deck_each_second(port, token, seconds));

    // Spread over one renewal period, as clients that came one after another would be.
    std::vector<Staller> stallers;
    auto start = Clock::now();
    for (int a = 0; a < addresses; ++a) {
        for (int i = 0; i < per_address; ++i) {
            size_t index = stallers.size();
            stallers.push_back(Staller { .source = "127.0.1." + std::to_string(a + 1),
                .renew_at = start + renew_every * index / size_t(addresses * per_address) });
        }
    }
    std::atomic<bool> stop { false };
    std::atomic<long> closed { 0 };
    std::thread load([&] { run_stallers(stallers, port, renew_every, stop, closed); });
    std::this_thread::sleep_for(renew_every + std::chrono::seconds(1));
    long closed_before = closed.load();
    auto loaded = deck_each_second(port, token, seconds);
    long closed_during = closed.load() - closed_before;
    stop = true;
    load.join();
    char label[128];
    std::snprintf(label, sizeof label, "with %d x %d stalled heads renewed every %lld ms", addresses, per_address,
        static_cast<long long>(renew_every.count()));
    print_deck(label, loaded);
    std::printf("  the daemon closed %ld stalled connections meanwhile\n", closed_during);
    return 0;
}

// A JSON array of short texts, about `bytes` long: parsing it allocates many small blocks.
std::string large_json_body(size_t bytes)
{
    std::string body = "{\"command\":\"bench\",\"items\":[";
    while (body.size() < bytes)
        body += "\"abcdefgh\",";
    body.back() = ']';
    body += "}";
    return body;
}

int memory_after_bursts(int argc, char** argv)
{
    int pid = std::atoi(argv[2]);
    auto port = uint16_t(std::atoi(argv[3]));
    std::string token = argv[4];
    int clients = argc > 5 ? std::atoi(argv[5]) : 32;
    int rounds = argc > 6 ? std::atoi(argv[6]) : 3;

    std::string body = large_json_body(1'500'000);
    std::string request = "POST /api/v1/remote HTTP/1.1\r\nHost: bench\r\nAuthorization: Bearer " + token
        + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long start_rss = resident_kib(pid);
    std::atomic<long> peak { start_rss };
    std::atomic<bool> stop_sampling { false };
    std::thread sampler([&] {
        while (!stop_sampling.load()) {
            long now = resident_kib(pid);
            if (now > peak.load())
                peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::atomic<int> answered { 0 };
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&] {
                KeepAliveClient client("127.0.0.1", "127.0.0.1", port);
                std::string reply;
                // Any complete reply counts: the route refuses the unknown command after reading it all.
                client.exchange(request, &reply);
                answered += !reply.empty();
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    stop_sampling = true;
    sampler.join();
    std::printf("  %d bursts of %d connections, each posting %zu bytes of JSON (%d replies with a body)\n", rounds,
        clients, body.size(), answered.load());
    std::printf("  RSS: start %.1f MB, peak %.1f MB\n", double(start_rss) / 1024, double(peak.load()) / 1024);
    auto ended = Clock::now();
    for (int after : { 1, 5, 15, 30, 60 }) {
        std::this_thread::sleep_until(ended + std::chrono::seconds(after));
        long now = resident_kib(pid);
        std::printf("  %2d s after the bursts: %.1f MB (%+.1f MB over the start)\n", after, double(now) / 1024,
            double(now - start_rss) / 1024);
    }
    return 0;
}

int open_page(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: api_load_bench open-page PID PORT PUBLIC_ADDRESS TOKEN [SECONDS] [CLIENTS]\n");
        return 2;
    }
    int pid = std::atoi(argv[2]);
    auto port = uint16_t(std::atoi(argv[3]));
    std::string public_address = argv[4];
    std::string token = argv[5];
    int seconds = argc > 6 ? std::atoi(argv[6]) : 10;
    int clients = argc > 7 ? std::atoi(argv[7]) : 16;

    // Idle figures first: the baseline the load is compared with.
    auto idle_deck = deck_for(port, token, std::chrono::seconds(2));
    long idle_rss = resident_kib(pid);

    std::atomic<bool> stop { false };
    std::atomic<long> pages { 0 }, refused { 0 }, peak_rss { idle_rss };
    std::string first_page;
    std::mutex first_mutex;
    std::vector<std::thread> threads;
    long ticks_before = cpu_ticks(pid);
    auto started = Clock::now();
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            KeepAliveClient client(public_address, public_address, port);
            std::string request = "GET / HTTP/1.1\r\nHost: bench\r\n\r\n";
            std::string body;
            while (!stop.load()) {
                if (client.exchange(request, &body)) {
                    if (pages.fetch_add(1) == 0) {
                        std::lock_guard lock(first_mutex);
                        first_page = body;
                    }
                } else {
                    refused.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    }
    std::thread sampler([&] {
        while (!stop.load()) {
            long now = resident_kib(pid);
            if (now > peak_rss.load())
                peak_rss = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stop = true;
    });
    auto loaded_deck = deck_status(port, token, stop);
    timer.join();
    double wall = std::chrono::duration<double>(Clock::now() - started).count();
    long ticks = cpu_ticks(pid) - ticks_before;
    for (auto& thread : threads)
        thread.join();
    sampler.join();

    double cores = double(ticks) / double(sysconf(_SC_CLK_TCK)) / wall;
    std::printf("  idle:   RSS %.1f MB; deck status p50 %.2f ms, p99 %.2f ms (%zu requests, %d failed)\n",
        double(idle_rss) / 1024, idle_deck.percentile(0.5), idle_deck.percentile(0.99), idle_deck.ms.size(),
        idle_deck.failures);
    std::printf("  loaded: %d public clients on GET / for %d s: %ld pages (%zu bytes each), %ld failed exchanges\n",
        clients, seconds, pages.load(), first_page.size(), refused.load());
    // CPU per page does not depend on how fast these clients can ask; the cores do.
    double per_page_us = pages.load() ? double(ticks) / double(sysconf(_SC_CLK_TCK)) * 1e6 / double(pages.load()) : -1;
    std::printf("          RSS peak %.1f MB (+%.1f MB over idle), daemon CPU %.2f cores, %.0f us per page\n",
        double(peak_rss.load()) / 1024, double(peak_rss.load() - idle_rss) / 1024, cores, per_page_us);
    std::printf("          deck status p50 %.2f ms, p99 %.2f ms (%zu requests, %d failed)\n", loaded_deck.percentile(0.5),
        loaded_deck.percentile(0.99), loaded_deck.ms.size(), loaded_deck.failures);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "open-page")
        return open_page(argc, argv);
    if (mode == "stalled" && argc >= 4)
        return stalled_heads(argc, argv);
    if (mode == "burst" && argc >= 5)
        return memory_after_bursts(argc, argv);
    if (mode == "held" && argc >= 4)
        return held_connections(uint16_t(std::atoi(argv[2])), argv[3], argc > 4 ? std::atoi(argv[4]) : 500);
    std::fprintf(stderr, "usage: api_load_bench open-page PID PORT PUBLIC_ADDRESS TOKEN [SECONDS] [CLIENTS]\n"
                         "       api_load_bench held PORT TOKEN [COUNT]\n"
                         "       api_load_bench stalled PORT TOKEN [ADDRESSES] [PER_ADDRESS] [SECONDS] [HEADER_DEADLINE_MS]\n"
                         "       api_load_bench burst PID PORT TOKEN [CLIENTS] [ROUNDS]\n");
    return 2;
}
