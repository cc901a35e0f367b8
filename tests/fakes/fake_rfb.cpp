/*
 * Gives a test script blocking access to one client socket, together with builders for the
 * big-endian messages it sends. The server's constructor binds and listens before it starts its
 * thread, so a client can connect as soon as the constructor returns. The thread polls the
 * listener in short steps to notice the stop flag. A running script is not interrupted, so
 * destruction waits until it returns.
 */
#include "fake_rfb.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace trv::test {

void RfbPeer::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL keeps a client that has already closed from killing the test process with
        // SIGPIPE; the rest of the bytes is then dropped silently.
        ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

std::string RfbPeer::read(size_t n, int wait_ms)
{
    std::string bytes;
    while (bytes.size() < n) {
        pollfd ready { m_fd, POLLIN, 0 };
        // The wait starts anew for each chunk, so a slowly sending client can stretch the whole
        // read beyond wait_ms.
        if (::poll(&ready, 1, wait_ms) <= 0)
            break;
        char buffer[65536];
        ssize_t got = ::recv(m_fd, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

bool RfbPeer::quiet(int wait_ms)
{
    pollfd ready { m_fd, POLLIN, 0 };
    // Only a timeout counts as quiet: data, a close by the client or a poll error all give false.
    return ::poll(&ready, 1, wait_ms) == 0;
}

std::string be16(uint16_t value) { return { char(value >> 8), char(value & 0xFF) }; }
std::string be32(uint32_t value) { return be16(uint16_t(value >> 16)) + be16(uint16_t(value & 0xFFFF)); }

void serve_handshake(RfbPeer& peer, uint16_t width, uint16_t height, std::string_view name)
{
    peer.send("RFB 003.008\n");
    peer.read(12);
    peer.send(std::string("\x01\x01", 2));
    peer.read(1);
    peer.send(be32(0));
    peer.read(1);
    peer.send(be16(width) + be16(height) + std::string(16, '\0') + be32(uint32_t(name.size())) + std::string(name));
    // SetPixelFormat takes 20 bytes and SetEncodings with a single encoding takes 4 + 4. Further
    // encodings stay unread for the script.
    peer.read(20 + 8);
}

std::string raw_update(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint8_t red, uint8_t green, uint8_t blue)
{
    // The length is given because the text starts with NUL, where a plain C string would end.
    std::string message = std::string("\x00\x00", 2) + be16(1) + be16(x) + be16(y) + be16(width) + be16(height) + be32(0);
    std::string pixel = { char(blue), char(green), char(red), '\0' };
    message.reserve(message.size() + size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i)
        message += pixel;
    return message;
}

FakeRfbServer::FakeRfbServer(Script script)
    : m_script(std::move(script))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_listener, 4) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the fake RFB server cannot listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

FakeRfbServer::~FakeRfbServer()
{
    // The thread uses the listener until it is joined, so the descriptor is closed last.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

void FakeRfbServer::serve()
{
    while (!m_stop) {
        pollfd ready { m_listener, POLLIN, 0 };
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++m_connections;
        RfbPeer peer(client);
        m_script(peer);
        ::close(client);
    }
}

}  // namespace trv::test
