// A loopback RFB server for the RFB client's tests: it accepts on 127.0.0.1 (a free port) and runs the
// test's script on each connection in turn, one at a time, on its own thread. Helpers write the usual
// server messages. Scripts see the client's bytes through RfbPeer::read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace trv::test {

class RfbPeer {
public:
    explicit RfbPeer(int fd) : m_fd(fd) {}
    void send(std::string_view bytes);
    // Exactly n bytes of the client, or fewer when it closed or stayed silent for `wait_ms`.
    std::string read(size_t n, int wait_ms = 5000);
    // The client sent nothing for `wait_ms`.
    bool quiet(int wait_ms);

private:
    int m_fd;
};

std::string be16(uint16_t value);
std::string be32(uint32_t value);
// Version 3.8, security None accepted, ServerInit of that size and name; reads the client's answers.
void serve_handshake(RfbPeer& peer, uint16_t width, uint16_t height, std::string_view name = "fake");
// A FramebufferUpdate with one Raw rectangle filled with one colour (pixels as B, G, R, X).
std::string raw_update(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint8_t red, uint8_t green, uint8_t blue);

class FakeRfbServer {
public:
    using Script = std::function<void(RfbPeer& peer)>;
    explicit FakeRfbServer(Script script);
    ~FakeRfbServer();
    FakeRfbServer(const FakeRfbServer&) = delete;
    FakeRfbServer& operator=(const FakeRfbServer&) = delete;

    uint16_t port() const { return m_port; }
    int connections() const { return m_connections.load(); }

private:
    void serve();

    Script m_script;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_connections { 0 };
    std::thread m_thread;
};

}  // namespace trv::test
