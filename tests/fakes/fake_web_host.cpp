/*
 * Serves one fixed reply to each connection. An accept thread hands every connection to a thread
 * of its own, which reads the request head, waits for the release if the reply is held, then
 * sends. Socket waits go through ready(), which watches m_stop, and held threads sleep on a
 * condition variable, so the destructor can wake and join them all.
 */
#include "fake_web_host.hpp"
#include "loopback_listener.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trv::test {

namespace {

constexpr int k_poll_ms = 50;

// Waits for `events` on the socket a poll period at a time, giving up once `stop` is set.
bool ready(int fd, short events, const std::atomic<bool>& stop)
{
    // The short poll period bounds how long a stop goes unnoticed: an idle socket is looked at
    // again after 50 ms.
    while (!stop) {
        pollfd waiting { .fd = fd, .events = events, .revents = 0 };
        int n = ::poll(&waiting, 1, k_poll_ms);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
    return false;
}

bool send_all(int fd, std::string_view bytes, const std::atomic<bool>& stop)
{
    while (!bytes.empty()) {
        if (!ready(fd, POLLOUT, stop))
            return false;
        // A writable socket may have room for only part of the bytes. MSG_DONTWAIT sends what
        // fits, where a blocking send could sit on a slow client without seeing `stop`.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool read_request_head(int fd, const std::atomic<bool>& stop)
{
    std::string head;
    char buffer[4096];
    // The whole head is searched each time, so a blank line split between two reads is still
    // found.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (!ready(fd, POLLIN, stop))
            return false;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        head.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

FakeWebHost::FakeWebHost(FakeWebReply reply) : m_reply(std::move(reply))
{
    auto listener = listen_on_loopback(128, "fake web host");
    m_listener = listener.fd;
    m_port = listener.port;
    m_accept_thread = std::thread([this] { accept_loop(); });
}

FakeWebHost::~FakeWebHost()
{
    {
        // Setting the flag under the lock keeps a held thread from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_released_changed.notify_all();
    // The accept thread is joined first because it adds to m_threads; after that the list no
    // longer changes.
    m_accept_thread.join();
    for (auto& thread : m_threads)
        thread.join();
    ::close(m_listener);
}

std::string FakeWebHost::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

size_t FakeWebHost::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

void FakeWebHost::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_released_changed.notify_all();
}

void FakeWebHost::accept_loop()
{
    while (ready(m_listener, POLLIN, m_stop)) {
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ++m_connections;
        m_threads.emplace_back([this, connection] {
            answer(connection);
            ::close(connection);
        });
    }
}

bool FakeWebHost::wait_for_release()
{
    std::unique_lock lock(m_mutex);
    ++m_held;
    m_released_changed.wait(lock, [this] { return m_released || m_stop; });
    --m_held;
    // A stop wins over a release, so a thread woken by the destructor sends nothing.
    return !m_stop;
}

void FakeWebHost::answer(int connection)
{
    if (!read_request_head(connection, m_stop))
        return;
    if (m_reply.held && !wait_for_release())
        return;
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    // Without a length the client reads until the connection closes, which is what lets the filler
    // run on.
    if (!m_reply.endless)
        head += "Content-Length: " + std::to_string(m_reply.body.size()) + "\r\n";
    head += "\r\n";
    if (!send_all(connection, head + m_reply.body, m_stop) || !m_reply.endless)
        return;
    const std::string filler(64 * 1024, 'x');
    while (send_all(connection, filler, m_stop)) { }
}

}  // namespace trv::test
