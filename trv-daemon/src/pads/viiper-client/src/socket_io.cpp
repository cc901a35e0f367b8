/*
 * Makes plain socket calls obey a time limit that is a point in time, not a duration. Sending and
 * receiving go through wait_ready before each transfer, so a loop of many partial transfers shares
 * one limit instead of restarting it. connect_socket is the only one to use non-blocking mode, and
 * it hands the socket back blocking. No state is kept between calls.
 */
#include "socket_io.hpp"

#include "trv/text.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace viiper {

namespace {

using Clock = std::chrono::steady_clock;

trv::Error os_error(int number) { return trv::make_error(trv::system_error_text(number)); }

// Waits until the descriptor is ready for `events` or the deadline passes. Without a deadline the
// blocking call itself waits.
trv::Result<void> wait_ready(int fd, short events, Deadline deadline)
{
    if (!deadline)
        return {};
    for (;;) {
        // Worked out again on each pass, so a signal does not lengthen the wait. Rounding up turns
        // 0.4 ms left into 1 ms; rounding down would give 0 and time out early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        pollfd entry { .fd = fd, .events = events, .revents = 0 };
        // poll() takes a negative timeout as "wait forever", so a deadline already passed becomes
        // 0: one immediate check, which still succeeds if the socket is ready.
        int ready = poll(&entry, 1, static_cast<int>(std::max<long>(left, 0)));
        if (ready > 0)
            return {};  // also on errors and hang-ups: the following call reports them
        if (ready == 0)
            return trv::make_error(std::string(k_timed_out));
        if (errno != EINTR)
            return os_error(errno);
    }
}

}  // namespace

trv::Result<Fd> connect_socket(const SocketAddress& address, Deadline deadline)
{
    // Non-blocking makes connect() return at once with EINPROGRESS, so the wait can be limited
    // below.
    Fd socket(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid())
        return os_error(errno);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        if (errno != EINPROGRESS)
            return os_error(errno);
        // The connect limit holds even when the caller sets no deadline; with one, the earlier of
        // the two counts.
        Deadline connect_deadline = Clock::now() + k_connect_limit;
        if (deadline)
            connect_deadline = std::min(*connect_deadline, *deadline);
        TRY_VOID(wait_ready(socket.get(), POLLOUT, connect_deadline));
        // A failed connect also ends the poll, so SO_ERROR has to be asked whether the connection
        // really stands.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return os_error(errno);
        if (error != 0)
            return os_error(error);
    }
    // Back to blocking, because without a deadline wait_ready returns at once and leaves the
    // waiting to recv() or send().
    int flags = fcntl(socket.get(), F_GETFL);
    if (flags < 0 || fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return os_error(errno);
    int on = 1;
    // Small requests go out at once instead of waiting for earlier data to be acknowledged.
    if (setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return os_error(errno);
    return socket;
}

trv::Result<Fd> duplicate_socket(int fd)
{
    // Starting at 3 keeps the copy off the numbers of standard input, output and error.
    Fd copy(fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!copy.valid())
        return os_error(errno);
    return copy;
}

trv::Result<void> send_all(int fd, const uint8_t* data, size_t size, Deadline deadline)
{
    while (size > 0) {
        TRY_VOID(wait_ready(fd, POLLOUT, deadline));
        // With MSG_NOSIGNAL a connection closed by the other side gives EPIPE here instead of a
        // SIGPIPE that could end the process.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            // A send limit set on the socket (device streams) ends here.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return trv::make_error(std::string(k_timed_out));
            return os_error(errno);
        }
        if (sent == 0)
            return trv::make_error("failed to write whole buffer");
        // send() may take only part: of 1000 bytes with 600 taken, the next pass sends the
        // remaining 400.
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return {};
}

trv::Result<size_t> receive_some(int fd, uint8_t* buffer, size_t max, Deadline deadline)
{
    for (;;) {
        TRY_VOID(wait_ready(fd, POLLIN, deadline));
        ssize_t received = ::recv(fd, buffer, max, 0);
        if (received >= 0)
            return static_cast<size_t>(received);
        if (errno != EINTR)
            return os_error(errno);
    }
}

trv::Result<void> receive_exact(int fd, uint8_t* buffer, size_t size, Deadline deadline)
{
    while (size > 0) {
        // Asks for no more than is still missing, so bytes that follow stay in the socket for the
        // next reader.
        size_t received = TRY(receive_some(fd, buffer, size, deadline));
        if (received == 0)
            return trv::make_error("failed to fill whole buffer");
        buffer += received;
        size -= received;
    }
    return {};
}

}  // namespace viiper
