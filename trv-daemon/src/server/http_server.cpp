#include "server/http_server.hpp"

#include "server/connection_limit.hpp"
#include "server/freed_memory.hpp"
#include "trv/fd.hpp"
#include "trv/repeat_filter.hpp"
#include "trv/text.hpp"
#include "trv/threads.hpp"
#include "trv/wake.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace trv {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr uint32_t k_header_limit = 64 * 1024;  // bytes of request line and headers
constexpr size_t k_body_step = 16 * 1024;  // bytes asked of the parser per body read; the body grows by what arrived
constexpr size_t k_large_transfer = 1024 * 1024;  // bytes of a body or reply worth returning afterwards
constexpr std::chrono::milliseconds k_close_drain { 500 };
constexpr int k_listen_backlog = 128;

// Blocking reads and writes for Beast over a socket used without blocking (MSG_DONTWAIT): every call
// waits at most the time limit (and never past the deadline, when one is set) for the socket to be
// ready. Asio's own blocking socket ignores SO_RCVTIMEO (it polls again without a limit), so a silent
// client would hold its thread forever there. Writes use MSG_NOSIGNAL: a vanished peer is an error,
// not SIGPIPE.
class SocketStream {
public:
    SocketStream(int fd, std::chrono::milliseconds timeout) : m_fd(fd), m_timeout(timeout) {}

    void set_deadline(std::optional<Clock::time_point> deadline) { m_deadline = deadline; }

    // Waits for the first bytes of a request in one call: the socket blocks, with the I/O limit as its
    // receive limit, so a request that is already here costs no separate wait. False when none came in
    // time, the stream ended or the read failed.
    bool read_first(beast::flat_buffer& buffer)
    {
        auto space = buffer.prepare(beast::read_size(buffer, k_header_limit));
        for (;;) {
            ssize_t got = ::recv(m_fd, space.data(), space.size(), 0);
            if (got > 0) {
                buffer.commit(static_cast<size_t>(got));
                return true;
            }
            if (got == 0 || errno != EINTR)
                return false;
        }
    }

    template<typename MutableBuffers>
    size_t read_some(const MutableBuffers& buffers, beast::error_code& ec)
    {
        ec = {};
        for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
            net::mutable_buffer buffer(*it);
            if (buffer.size() == 0)
                continue;
            for (;;) {
                ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got > 0)
                    return static_cast<size_t>(got);
                if (got == 0) {
                    ec = net::error::eof;
                    return 0;
                }
                if (!retry_after(POLLIN, ec))
                    return 0;
            }
        }
        return 0;
    }

    template<typename ConstBuffers>
    size_t write_some(const ConstBuffers& buffers, beast::error_code& ec)
    {
        ec = {};
        iovec parts[16];
        size_t count = 0;
        for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers) && count < 16; ++it) {
            net::const_buffer buffer(*it);
            if (buffer.size() > 0)
                parts[count++] = iovec { const_cast<void*>(buffer.data()), buffer.size() };
        }
        if (count == 0)
            return 0;
        msghdr message {};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        for (;;) {
            ssize_t sent = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0)
                return static_cast<size_t>(sent);
            if (!retry_after(POLLOUT, ec))
                return 0;
        }
    }

    template<typename MutableBuffers>
    size_t read_some(const MutableBuffers& buffers)
    {
        beast::error_code ec;
        auto got = read_some(buffers, ec);
        if (ec)
            throw beast::system_error(ec);
        return got;
    }

    template<typename ConstBuffers>
    size_t write_some(const ConstBuffers& buffers)
    {
        beast::error_code ec;
        auto sent = write_some(buffers, ec);
        if (ec)
            throw beast::system_error(ec);
        return sent;
    }

private:
    // After a failed recv/send: true when it is worth trying again (interrupted, or the socket became
    // ready in time); otherwise sets `ec`.
    bool retry_after(short events, beast::error_code& ec)
    {
        int error = errno;
        if (error == EINTR)
            return true;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            ec = beast::error_code(error, beast::system_category());
            return false;
        }
        pollfd watch { m_fd, events, 0 };
        int ready = ::poll(&watch, 1, static_cast<int>(wait_limit().count()));
        if (ready < 0 && errno == EINTR)
            return true;
        if (ready < 0) {
            ec = beast::error_code(errno, beast::system_category());
            return false;
        }
        if (ready == 0) {
            ec = beast::error::timeout;
            return false;
        }
        return true;
    }

    std::chrono::milliseconds wait_limit() const
    {
        if (!m_deadline)
            return m_timeout;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_deadline - Clock::now());
        return std::max(std::chrono::milliseconds(0), std::min(m_timeout, left));
    }

    int m_fd;
    std::chrono::milliseconds m_timeout;
    std::optional<Clock::time_point> m_deadline;
};

// What the listener shares with its connection threads, which may outlive it.
struct ServerContext {
    ServerContext(HttpHandler handler, HttpLog log, const HttpServeOptions& options, std::shared_ptr<const WakeEvent> listener_wake)
        : handler(std::move(handler))
        , log(std::move(log))
        , io_timeout(options.io_timeout)
        , header_timeout(std::min(options.header_timeout, options.io_timeout))
        , body_timeout(options.body_timeout)
        , listener_wake(std::move(listener_wake))
    {
    }

    HttpHandler handler;
    HttpLog log;
    std::chrono::milliseconds io_timeout;
    std::chrono::milliseconds header_timeout;
    std::chrono::milliseconds body_timeout;
    // Any peer can make a warning per request; its repeats are counted instead of flooding the log.
    mutable RepeatFilter repeats;
    // The listener sleeps until its next summary or memory release is due: a repeat held back or a
    // connection's freed memory may make one due sooner.
    std::shared_ptr<const WakeEvent> listener_wake;
    mutable FreedMemory freed_memory;

    // A connection may have freed much: the listener, perhaps asleep without a time limit, returns it.
    void note_freed() const
    {
        if (freed_memory.note())
            listener_wake->notify();
    }

    // `source` is the peer's address, or what else the warning comes from.
    void warn(const std::string& source, std::string message) const
    {
        if (!log)
            return;
        auto due = repeats.next_summary();
        for (auto& line : repeats.pass(source, log_text(message)))
            log("warn", std::move(line));
        if (repeats.next_summary() != due)
            listener_wake->notify();
    }
    // Writes the counts of repeats whose minute has passed.
    void flush_repeats() const
    {
        if (!log)
            return;
        for (auto& line : repeats.expire())
            log("warn", std::move(line));
    }
};

using RequestParser = http::request_parser<http::buffer_body>;

bool ascii_iequal(std::string_view a, std::string_view b)
{
    return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

std::string text_of(beast::string_view text) { return std::string(text.data(), text.size()); }

// One connection: its slot (which holds the socket), the bytes read past the current request head, and
// that request's parser.
class Connection {
public:
    Connection(ConnectionLimit::Slot slot, std::optional<std::string> peer, std::shared_ptr<const ServerContext> context)
        : m_slot(std::move(slot))
        , m_stream(m_slot.socket(), context->io_timeout)
        , m_peer(std::move(peer))
        , m_context(std::move(context))
    {
    }

    // The connection is the unit of work: whatever throws ends it, never the daemon.
    void run()
    {
        try {
            while (serve_one())
                m_slot.end_request();
        } catch (const std::exception& fault) {
            m_context->warn(peer_source(), "HTTP: " + std::string(fault.what()));
        }
        close_gently();
        m_context->note_freed();
    }

private:
    // Answers the next request; true when the connection stays open for another.
    bool serve_one()
    {
        m_parser.emplace();
        m_parser->header_limit(k_header_limit);
        // The route caps what it reads. (Beast 1.74 compares lengths against an unset limit as if it were
        // below every value, so "no limit" has to be spelled as the largest one.)
        m_parser->body_limit(std::numeric_limits<uint64_t>::max());
        m_continue_sent = false;
        m_body_deadline.reset();
        m_arrived = false;

        // A connection may wait long for a request to begin, but once its first byte is here the head
        // must follow soon. Until the whole request has arrived the listener may close this connection to
        // admit another, and then it ends here.
        if (m_buffer.size() == 0 && !m_stream.read_first(m_buffer))
            return false;
        auto first_byte = Clock::now();
        // Usually the whole head came with its first bytes: then the request is marked once, as arrived.
        beast::error_code ec;
        m_buffer.consume(m_parser->put(m_buffer.data(), ec));
        if (ec == http::error::need_more) {
            ec = {};
            if (!m_slot.begin_request(first_byte))
                return false;
            m_stream.set_deadline(first_byte + m_context->header_timeout);
            http::read_header(m_stream, m_buffer, *m_parser, ec);
            m_stream.set_deadline(std::nullopt);
        }
        if (ec) {
            refuse_bad_request(ec);
            return false;
        }
        // A body still to come leaves the request arriving since its first byte.
        if (m_parser->is_done() ? !mark_arrived() : !m_slot.begin_request(first_byte))
            return false;

        auto& head = m_parser->get();
        HttpRequest request {
            .method = text_of(head.method_string()),
            .target = text_of(head.target()),
            .peer = m_peer,
        };
        for (const auto& field : head)
            request.headers.emplace_back(text_of(field.name_string()), text_of(field.value()));
        request.read_body_bytes = [this](size_t limit) { return read_body_part(limit); };

        HttpReply reply = call_handler(request);
        // The reply is not cut off to admit another connection, whatever of the body the handler left.
        if (!mark_arrived())
            return false;
        bool keep_alive = head.keep_alive() && m_parser->is_done();
        return write_reply(std::move(reply), head.version(), head.method() == http::verb::head, keep_alive);
    }

    // The whole request is here (or all of it the handler wanted): the connection keeps its slot until the
    // reply is out. False when the listener closed it first.
    bool mark_arrived()
    {
        if (!m_arrived)
            m_arrived = m_slot.request_arrived();
        return m_arrived;
    }

    HttpReply call_handler(HttpRequest& request)
    {
        try {
            return m_context->handler(request);
        } catch (const std::exception& fault) {
            m_context->warn(peer_source(), "HTTP: " + std::string(fault.what()));
        } catch (...) {
            m_context->warn(peer_source(), "HTTP: unknown failure in a request handler");
        }
        return HttpReply { .status = 500 };
    }

    // A quiet end (peer closed, timed out, reset) closes the connection silently; a malformed request
    // gets a bare 400 and a log line.
    void refuse_bad_request(const beast::error_code& ec)
    {
        bool protocol_error = ec.category() == beast::error_code(http::error::bad_target).category();
        if (!protocol_error || ec == http::error::end_of_stream || ec == http::error::partial_message)
            return;
        m_context->warn(peer_source(), "HTTP: " + ec.message());
        write_reply(HttpReply { .status = 400 }, 11, false, false);
    }

    // The first read of a request's body starts its deadline; every later read of it keeps to that.
    Result<std::string> read_body_part(size_t limit)
    {
        std::string out;
        if (m_parser->is_done() || limit == 0)
            return out;
        if (!m_body_deadline)
            m_body_deadline = Clock::now() + m_context->body_timeout;
        m_stream.set_deadline(m_body_deadline);
        auto read = read_body_into(out, limit);
        m_stream.set_deadline(std::nullopt);
        if (m_parser->is_done())
            mark_arrived();
        if (out.size() >= k_large_transfer)
            m_context->note_freed();
        if (!read.ok())
            return make_error(read.error());
        return out;
    }

    Result<void> read_body_into(std::string& out, size_t limit)
    {
        auto& parser = *m_parser;
        beast::error_code ec;
        if (!m_continue_sent && parser.get().version() == 11
            && ascii_iequal(text_of(parser.get()[http::field::expect]), "100-continue")) {
            m_continue_sent = true;
            net::write(m_stream, net::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), ec);
            if (ec)
                return make_error(ec.message());
        }
        // Read through a small buffer, so memory follows the bytes that came, not the length announced.
        char chunk[k_body_step];
        while (!parser.is_done() && out.size() < limit) {
            size_t room = std::min(limit - out.size(), sizeof chunk);
            auto& body = parser.get().body();
            body.data = chunk;
            body.size = room;
            // Beast throws where its own field store cannot hold a trailer; that is a body the client
            // sent wrong, and the route answers it like any other unreadable body.
            try {
                http::read(m_stream, m_buffer, parser, ec);
            } catch (const std::exception& fault) {
                return make_error(fault.what());
            }
            out.append(chunk, room - body.size);
            if (ec == http::error::need_buffer)
                continue;
            if (ec)
                return make_error(ec.message());
        }
        return {};
    }

    // Copies the reply's headers in order, leaving out framing, which Beast sets from the body.
    template<typename Message>
    static void copy_headers(const HttpReply& reply, Message& message)
    {
        for (const auto& [name, value] : reply.headers) {
            if (ascii_iequal(name, "Content-Length") || ascii_iequal(name, "Transfer-Encoding"))
                continue;
            message.insert(beast::string_view(name.data(), name.size()), beast::string_view(value.data(), value.size()));
        }
    }

    // Sets the Connection header from the decision (HTTP/1.0 keeps alive only when told so); a
    // "Connection: close" from the handler ends the connection too.
    template<typename Message>
    static bool settle_connection(const HttpReply& reply, Message& message, unsigned version, bool keep_alive)
    {
        if (auto connection = reply.header("Connection"))
            keep_alive = keep_alive && !http::token_list(beast::string_view(connection->data(), connection->size())).exists("close");
        message.version(version);
        if (!keep_alive || version == 10)
            message.keep_alive(keep_alive);
        return keep_alive;
    }

    bool write_reply(HttpReply reply, unsigned version, bool head_only, bool keep_alive)
    {
        unsigned status = reply.status >= 100 && reply.status <= 999 ? reply.status : 500;
        if (reply.body.size() >= k_large_transfer)
            m_context->note_freed();
        if (reply.stream)
            return write_stream(reply, status, version, head_only, keep_alive);

        http::response<http::string_body> message;
        message.result(status);
        copy_headers(reply, message);
        bool bodiless = status < 200 || status == 204 || status == 304;
        if (!bodiless) {
            message.content_length(reply.body.size());
            if (!head_only)
                message.body() = std::move(reply.body);
        }
        keep_alive = settle_connection(reply, message, version, keep_alive);
        http::response_serializer<http::string_body> serializer(message);
        beast::error_code ec;
        if (head_only || bodiless)
            http::write_header(m_stream, serializer, ec);
        else
            http::write(m_stream, serializer, ec);
        return !ec && keep_alive;
    }

    // Chunked coding for HTTP/1.1; an HTTP/1.0 peer gets the raw bytes and the end of the connection.
    bool write_stream(const HttpReply& reply, unsigned status, unsigned version, bool head_only, bool keep_alive)
    {
        http::response<http::empty_body> message;
        message.result(status);
        copy_headers(reply, message);
        bool chunked = version == 11;
        if (chunked)
            message.chunked(true);
        keep_alive = settle_connection(reply, message, version, keep_alive && chunked);
        http::response_serializer<http::empty_body> serializer(message);
        beast::error_code ec;
        http::write_header(m_stream, serializer, ec);
        if (ec)
            return false;
        if (head_only)
            return keep_alive;

        bool failed = false;
        ChunkSink sink = [&](std::string_view chunk) {
            if (failed || chunk.empty())
                return !failed;
            net::const_buffer bytes(chunk.data(), chunk.size());
            if (chunked)
                net::write(m_stream, http::make_chunk(bytes), ec);
            else
                net::write(m_stream, bytes, ec);
            failed = static_cast<bool>(ec);
            return !failed;
        };
        try {
            reply.stream(sink);
        } catch (const std::exception& fault) {
            m_context->warn(peer_source(), "HTTP: " + std::string(fault.what()));
            return false;
        }
        if (failed)
            return false;
        if (chunked)
            net::write(m_stream, http::make_chunk_last(), ec);
        return !ec && keep_alive;
    }

    // Closing with unread request bytes makes the kernel send a reset, which can destroy the reply
    // before the client has read it; so end our side first and let the client's rest arrive briefly.
    void close_gently()
    {
        ::shutdown(m_slot.socket(), SHUT_WR);
        m_stream.set_deadline(Clock::now() + k_close_drain);
        char sink[16 * 1024];
        beast::error_code ec;
        while (!ec)
            m_stream.read_some(net::buffer(sink), ec);
    }

    std::string peer_source() const { return m_peer.value_or("unknown"); }

    ConnectionLimit::Slot m_slot;
    SocketStream m_stream;
    std::optional<std::string> m_peer;
    std::shared_ptr<const ServerContext> m_context;
    beast::flat_buffer m_buffer;
    std::optional<RequestParser> m_parser;
    bool m_continue_sent = false;
    bool m_arrived = false;
    std::optional<Clock::time_point> m_body_deadline;
};

Result<Fd> open_listener(const std::string& host, uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return make_error(system_error_text(EINVAL));
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0)
        return make_error(system_error_text(errno));
    int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener.get(), k_listen_backlog) != 0)
        return make_error(system_error_text(errno));
    return listener;
}

std::optional<std::string> peer_text(const sockaddr_in& peer)
{
    char text[INET_ADDRSTRLEN] = {};
    if (peer.sin_family != AF_INET || !::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        return std::nullopt;
    return std::string(text);
}

void start_connection(ConnectionLimit::Slot slot, std::optional<std::string> peer,
    const std::shared_ptr<const ServerContext>& context)
{
    int on = 1;
    ::setsockopt(slot.socket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The wait for a request to begin is the one read that blocks (see SocketStream::read_first).
    auto limit = std::chrono::duration_cast<std::chrono::microseconds>(context->io_timeout);
    timeval wait { .tv_sec = limit.count() / 1'000'000, .tv_usec = limit.count() % 1'000'000 };
    ::setsockopt(slot.socket(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string source = peer.value_or("unknown");
    bool started = spawn_detached("trv-http-conn", ThreadRequired::No,
        [slot = std::move(slot), peer = std::move(peer), context]() mutable {
            Connection(std::move(slot), std::move(peer), std::move(context)).run();
        });
    // The slot and its socket went down with the thread that could not start: the client sees the
    // connection close.
    if (!started)
        context->warn(source, "HTTP: " + system_error_text(errno));
}

// Takes a slot for the new connection (closing the one waiting longest for its request when a share is
// full) and starts it, or closes the new one at once when every request of its full share has arrived.
void admit_connection(Fd socket, const sockaddr_in& address, const HttpServeOptions& options,
    const std::shared_ptr<ConnectionLimit>& limit, const std::shared_ptr<const ServerContext>& context)
{
    auto peer = peer_text(address);
    bool trusted = !options.is_private_peer || (peer && options.is_private_peer(*peer));
    PeerKind kind = trusted ? PeerKind::Private : PeerKind::Public;
    std::string source = peer.value_or("unknown");
    auto taken = ConnectionLimit::take(limit, kind, source, socket);
    if (auto* slot = std::get_if<ConnectionLimit::Slot>(&taken)) {
        start_connection(std::move(*slot), std::move(peer), context);
        return;
    }
    const auto& shares = limit->shares();
    switch (std::get<ConnectionLimit::Full>(taken)) {
    case ConnectionLimit::Full::Address:
        context->warn(source, "HTTP: уже открыто соединений с адреса " + source + ": "
                + std::to_string(shares.per_address) + "; новые с него закрываются сразу");
        break;
    case ConnectionLimit::Full::Public:
        context->warn("public connections", "HTTP: уже открыто соединений из публичных сетей: "
                + std::to_string(shares.public_peers) + "; новые из них закрываются сразу");
        break;
    case ConnectionLimit::Full::All:
        context->warn("connections", "HTTP: уже открыто соединений: " + std::to_string(shares.all)
                + "; новые закрываются сразу");
        break;
    }
}

// The wake-ups of the listeners running in this process, so that a stop reaches each of them.
struct ListenerWakes {
    std::mutex mutex;
    std::vector<std::shared_ptr<const WakeEvent>> running;
};

ListenerWakes& listener_wakes()
{
    static ListenerWakes wakes;
    return wakes;
}

// One listener's place in the list, from its start to its end.
class ListenerWake {
public:
    ListenerWake() : m_wake(std::make_shared<WakeEvent>())
    {
        std::lock_guard lock(listener_wakes().mutex);
        listener_wakes().running.push_back(m_wake);
    }
    ~ListenerWake()
    {
        auto& wakes = listener_wakes();
        std::lock_guard lock(wakes.mutex);
        std::erase(wakes.running, m_wake);
    }
    ListenerWake(const ListenerWake&) = delete;
    ListenerWake& operator=(const ListenerWake&) = delete;

    const std::shared_ptr<const WakeEvent>& event() const { return m_wake; }

private:
    std::shared_ptr<const WakeEvent> m_wake;
};

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b)
{
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}

// Without timed work due the listener waits for a connection or a wake-up alone.
int accept_wait_ms(std::optional<Clock::time_point> due)
{
    if (!due)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
}

}  // namespace

void wake_http_listeners()
{
    auto& wakes = listener_wakes();
    std::lock_guard lock(wakes.mutex);
    for (const auto& wake : wakes.running)
        wake->notify();
}

Result<void> serve_http(const HttpServeOptions& options, const std::atomic<bool>& stop, const HttpHandler& handler,
    const HttpLog& log)
{
    auto address = options.host + ":" + std::to_string(options.port);
    auto listener = open_listener(options.host, options.port);
    if (!listener)
        return make_error("HTTP " + address + ": " + listener.error());
    if (log)
        log("info", "HTTP API на http://" + address);
    if (options.on_listening)
        options.on_listening();

    ListenerWake wake;
    auto context = std::make_shared<const ServerContext>(handler, log, options, wake.event());
    auto limit = std::make_shared<ConnectionLimit>(ConnectionShares {
        .all = options.max_connections,
        .public_peers = options.max_public_connections,
        .per_address = options.max_connections_per_address,
    });
    while (!stop.load()) {
        context->flush_repeats();
        context->freed_memory.release_when_due();
        pollfd watch[2] = { { listener->get(), POLLIN, 0 }, { wake.event()->fd(), POLLIN, 0 } };
        int ready = ::poll(watch, 2, accept_wait_ms(earliest(context->repeats.next_summary(), context->freed_memory.due())));
        if (ready > 0 && (watch[1].revents & POLLIN))
            wake.event()->clear();
        if (ready <= 0 || !(watch[0].revents & POLLIN))
            continue;
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listener->get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd >= 0) {
            admit_connection(Fd(fd), peer, options, limit, context);
            continue;
        }
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED)
            continue;
        context->warn("listener", "HTTP: " + system_error_text(error));
        // Out of descriptors or memory: the pending connection stays ready, so pause instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

Result<void> serve_http(uint16_t port, const std::atomic<bool>& stop, const HttpHandler& handler, const HttpLog& log,
    std::function<void()> on_listening, std::function<bool(std::string_view peer)> is_private_peer)
{
    HttpServeOptions options {
        .port = port,
        .is_private_peer = std::move(is_private_peer),
        .on_listening = std::move(on_listening),
    };
    return serve_http(options, stop, handler, log);
}

}  // namespace trv
