// The only translation unit of the feature library with Boost.Beast's WebSocket and OpenSSL. The
// WebSocket stream is instantiated once, over a layer that is TCP or TLS at run time, and that layer sees
// every handler through one type, so this unit compiles each path a single time.
#include <utility>  // Boost.Asio 1.74 under g++ 12 needs it before its own headers

#include "ha/lib/ha_websocket.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace trv {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;
using TlsStream = asio::ssl::stream<tcp::socket>;

// A completion handler of any type behind one type. Called at most once; the handler is moved out and
// its memory freed before it runs, as Asio expects of a handler's allocation.
class Completion {
public:
    template<typename Handler>
    explicit Completion(Handler handler) : m_held(std::make_unique<Held<Handler>>(std::move(handler)))
    {
    }

    void operator()(error_code ec, std::size_t bytes) { m_held.release()->run(ec, bytes); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void run(error_code ec, std::size_t bytes) = 0;
    };

    template<typename Handler>
    struct Held final : Base {
        explicit Held(Handler held) : handler(std::move(held)) {}

        void run(error_code ec, std::size_t bytes) override
        {
            Handler local(std::move(handler));
            delete this;
            local(ec, bytes);
        }

        Handler handler;
    };

    std::unique_ptr<Base> m_held;
};

// The first buffer of a sequence that is not empty (or an empty one): a read_some or write_some may
// move fewer bytes than offered, and the callers loop until all went.
template<typename Buffer, typename Sequence>
Buffer first_buffer(const Sequence& buffers)
{
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
        Buffer buffer(*it);
        if (buffer.size() != 0)
            return buffer;
    }
    return Buffer();
}

// The layer under the WebSocket: the TCP socket, or TLS over it, chosen when the connection is made.
class HaStream {
public:
    using executor_type = tcp::socket::executor_type;

    HaStream(asio::io_context& io, asio::ssl::context* tls)
    {
        if (tls)
            m_tls.emplace(io, *tls);
        else
            m_tcp.emplace(io);
    }

    executor_type get_executor() { return socket().get_executor(); }
    tcp::socket& socket() { return m_tls ? m_tls->next_layer() : *m_tcp; }
    TlsStream* tls() { return m_tls ? &*m_tls : nullptr; }

    template<typename Buffers, typename Token>
    auto async_read_some(const Buffers& buffers, Token&& token)
    {
        return asio::async_initiate<Token, void(error_code, std::size_t)>(
            [this](auto handler, asio::mutable_buffer buffer) { start_read(buffer, Completion(std::move(handler))); },
            token, first_buffer<asio::mutable_buffer>(buffers));
    }

    template<typename Buffers, typename Token>
    auto async_write_some(const Buffers& buffers, Token&& token)
    {
        return asio::async_initiate<Token, void(error_code, std::size_t)>(
            [this](auto handler, asio::const_buffer buffer) { start_write(buffer, Completion(std::move(handler))); },
            token, first_buffer<asio::const_buffer>(buffers));
    }

    void start_read(asio::mutable_buffer buffer, Completion done)
    {
        if (m_tls)
            m_tls->async_read_some(buffer, std::move(done));
        else
            m_tcp->async_read_some(buffer, std::move(done));
    }

    void start_write(asio::const_buffer buffer, Completion done)
    {
        if (m_tls)
            m_tls->async_write_some(buffer, std::move(done));
        else
            m_tcp->async_write_some(buffer, std::move(done));
    }

    // After the close frames: the TLS close_notify exchange, or Beast's TCP teardown (shut down sending,
    // read until the server closes, close).
    void start_teardown(beast::role_type role, Completion done)
    {
        auto finish = [done = std::move(done)](error_code ec) mutable { done(ec, 0); };
        if (m_tls)
            m_tls->async_shutdown(std::move(finish));
        else
            websocket::async_teardown(role, *m_tcp, std::move(finish));
    }

private:
    std::optional<tcp::socket> m_tcp;
    std::optional<TlsStream> m_tls;
};

// Found by the WebSocket stream through argument-dependent lookup when it closes.
template<typename Handler>
void async_teardown(beast::role_type role, HaStream& stream, Handler&& handler)
{
    stream.start_teardown(role, Completion([handler = std::forward<Handler>(handler)](error_code ec, std::size_t) mutable {
        handler(ec);
    }));
}

// Found by the WebSocket stream through argument-dependent lookup when its handshake times out.
void beast_close_socket(HaStream& stream)
{
    error_code ignored;
    stream.socket().close(ignored);
}

std::optional<asio::ssl::context> tls_context(bool secure)
{
    if (!secure)
        return std::nullopt;
    std::optional<asio::ssl::context> tls(std::in_place, asio::ssl::context::tls_client);
    tls->set_default_verify_paths();
    tls->set_verify_mode(asio::ssl::verify_peer);
    return tls;
}

}  // namespace

// Every step is asynchronous and run on this object's io_context up to the deadline, so that the
// deadline ends the step whatever the server does. Handlers write only into members: one that is still
// queued when a step gives up is dropped with the io_context, never run against a finished call.
struct HaWebSocket::Impl {
    Impl(HaWebSocketAddress to, Clock::time_point until)
        : address(std::move(to))
        , deadline(until)
        , tls(tls_context(address.secure))
        , resolver(io)
        , ws(io, tls ? &*tls : nullptr)
    {
        ws.read_message_max(k_ha_message_limit);
    }

    // Starts one step with a handler that records its outcome, then runs the loop until it completes.
    template<typename Start>
    Result<void> step(Start start)
    {
        if (stalled)
            return make_error(std::string(k_ha_dashboard_silent));
        finished = false;
        io.restart();  // the previous step may have left the loop stopped, out of work
        start([this](error_code ec) {
            finished = true;
            failure = ec;
        });
        while (!finished) {
            if (io.run_one_until(deadline) == 0) {
                stalled = true;
                return make_error(std::string(k_ha_dashboard_silent));
            }
        }
        if (failure)
            return make_error(failure.message());
        return {};
    }

    Result<void> connect()
    {
        TRY_VOID(step([&](auto finish) {
            resolver.async_resolve(address.host, address.port, [this, finish](error_code ec, tcp::resolver::results_type results) {
                found = std::move(results);
                finish(ec);
            });
        }));
        return step([&](auto finish) {
            asio::async_connect(ws.next_layer().socket(), found, [finish](error_code ec, const tcp::endpoint&) { finish(ec); });
        });
    }

    Result<void> start_tls()
    {
        TlsStream& stream = *ws.next_layer().tls();
        // SNI, and the certificate must name the host we asked for.
        if (!SSL_set_tlsext_host_name(stream.native_handle(), address.host.c_str()))
            return make_error("Home Assistant: TLS: не удалось указать имя сервера");
        stream.set_verify_callback(asio::ssl::host_name_verification(address.host));
        return step([&](auto finish) { stream.async_handshake(asio::ssl::stream_base::client, finish); });
    }

    Result<std::optional<HaWebSocketAddress>> handshake()
    {
        bool ipv6 = address.host.find(':') != std::string::npos;
        std::string host = (ipv6 ? "[" + address.host + "]" : address.host) + ":" + address.port;
        auto done = step([&](auto finish) { ws.async_handshake(response, host, address.target, finish); });
        if (done.ok())
            return std::optional<HaWebSocketAddress>();
        auto location = response.find(beast::http::field::location);
        unsigned status = response.result_int();
        if (stalled || status < 300 || status > 399 || location == response.end())
            return done.take_error();
        auto next = TRY(ha_websocket_redirect(address, std::string_view(location->value().data(), location->value().size())));
        return std::optional(std::move(next));
    }

    HaWebSocketAddress address;
    Clock::time_point deadline;
    asio::io_context io;
    std::optional<asio::ssl::context> tls;
    tcp::resolver resolver;
    websocket::stream<HaStream> ws;
    tcp::resolver::results_type found;
    websocket::response_type response;
    beast::flat_buffer buffer;
    std::string out;
    bool finished = false;
    bool stalled = false;  // a step outlived the deadline: its operation is still queued
    error_code failure;
};

HaWebSocket::HaWebSocket(HaWebSocketAddress address, Clock::time_point deadline)
    : m_impl(std::make_unique<Impl>(std::move(address), deadline))
{
}

HaWebSocket::~HaWebSocket() = default;

Result<std::optional<HaWebSocketAddress>> HaWebSocket::open()
{
    TRY_VOID(m_impl->connect());
    if (m_impl->address.secure)
        TRY_VOID(m_impl->start_tls());
    return m_impl->handshake();
}

Result<std::string> HaWebSocket::read_text()
{
    auto& impl = *m_impl;
    while (true) {
        impl.buffer.clear();
        TRY_VOID(impl.step([&](auto finish) {
            impl.ws.async_read(impl.buffer, [finish](error_code ec, std::size_t) { finish(ec); });
        }));
        if (impl.ws.got_text())
            return beast::buffers_to_string(impl.buffer.data());
    }
}

Result<void> HaWebSocket::write_text(std::string text)
{
    auto& impl = *m_impl;
    impl.out = std::move(text);
    impl.ws.text(true);
    return impl.step([&](auto finish) {
        impl.ws.async_write(asio::buffer(impl.out), [finish](error_code ec, std::size_t) { finish(ec); });
    });
}

void HaWebSocket::close(std::chrono::milliseconds grace)
{
    auto& impl = *m_impl;
    if (impl.stalled)
        return;
    auto limit = std::min(impl.deadline, Clock::now() + grace);
    impl.finished = false;
    impl.io.restart();
    impl.ws.async_close(websocket::close_code::none, [&impl](error_code) { impl.finished = true; });
    while (!impl.finished && impl.io.run_one_until(limit) != 0) {
    }
}

}  // namespace trv
