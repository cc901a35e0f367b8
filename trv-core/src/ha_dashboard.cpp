// The only translation unit with Boost.Beast and OpenSSL in trv-core: it takes long to compile, so the
// rules of the exchange that need no socket live in ha_views.cpp.
#include <utility>  // Boost.Asio 1.74 under g++ 12 needs it before its own headers

#include "trv/ha.hpp"

#include "ha_json.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <type_traits>

namespace trv {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;
using Clock = std::chrono::steady_clock;

constexpr int k_max_redirects = 3;
constexpr auto k_close_grace = std::chrono::milliseconds(500);

// How one connection ended: the views or a failure, or a redirect to follow on a new connection.
struct Attempt {
    std::optional<Result<std::vector<HaView>>> outcome;
    std::optional<HaWebSocketAddress> redirect;
};

// One connection: resolve, connect, TLS for wss, the WebSocket handshake, then greeting, authentication,
// the "lovelace/config" request and its reply. Every step is asynchronous so that the caller's io_context
// can end the whole exchange at its deadline, whatever the server does.
template<bool Secure>
class Exchange {
public:
    using Lower = std::conditional_t<Secure, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;
    using Next = void (Exchange::*)(nlohmann::json);

    template<typename... StreamArgs>
    Exchange(const HaWebSocketAddress& address, std::string token, asio::io_context& io, StreamArgs&... stream_args)
        : m_address(address), m_token(std::move(token)), m_resolver(io), m_ws(io, stream_args...)
    {
        m_ws.read_message_max(k_ha_message_limit);
    }

    void start()
    {
        m_resolver.async_resolve(m_address.host, m_address.port, [this](error_code ec, tcp::resolver::results_type found) {
            if (ec)
                return fail(ec.message());
            beast::get_lowest_layer(m_ws).async_connect(found, [this](error_code ec, const tcp::endpoint&) {
                if (ec)
                    return fail(ec.message());
                if constexpr (Secure)
                    start_tls();
                else
                    start_handshake();
            });
        });
    }

    const Attempt& attempt() const { return m_attempt; }
    // Done once the outcome is known and the close frame went out (or was never due).
    bool done() const { return m_attempt.redirect || (m_attempt.outcome && !m_closing); }
    std::optional<Clock::time_point> close_by() const { return m_closing ? std::optional(m_close_by) : std::nullopt; }

private:
    void start_tls()
    {
        auto& tls = m_ws.next_layer();
        // SNI, and the certificate must name the host we asked for.
        if (!SSL_set_tlsext_host_name(tls.native_handle(), m_address.host.c_str()))
            return fail("Home Assistant: TLS: не удалось указать имя сервера");
        tls.set_verify_callback(asio::ssl::host_name_verification(m_address.host));
        tls.async_handshake(asio::ssl::stream_base::client, [this](error_code ec) {
            if (ec)
                return fail(ec.message());
            start_handshake();
        });
    }

    void start_handshake()
    {
        bool ipv6 = m_address.host.find(':') != std::string::npos;
        std::string host = (ipv6 ? "[" + m_address.host + "]" : m_address.host) + ":" + m_address.port;
        m_ws.async_handshake(m_response, host, m_address.target, [this](error_code ec) {
            if (ec)
                return handshake_failed(ec);
            read(&Exchange::on_greeting);
        });
    }

    void handshake_failed(error_code ec)
    {
        auto location = m_response.find(beast::http::field::location);
        unsigned status = m_response.result_int();
        if (status < 300 || status > 399 || location == m_response.end())
            return fail(ec.message());
        auto next = ha_websocket_redirect(m_address, std::string_view(location->value().data(), location->value().size()));
        if (!next.ok())
            return fail(next.error());
        m_attempt.redirect = std::move(next).value();
    }

    void on_greeting(nlohmann::json message)
    {
        if (!message.is_object() || message.value("type", nlohmann::json()) != "auth_required")
            return fail("Home Assistant: неожиданный ответ WebSocket");
        send({ { "access_token", m_token }, { "type", "auth" } }, &Exchange::after_auth_sent);
    }

    void after_auth_sent() { read(&Exchange::on_auth_result); }

    void on_auth_result(nlohmann::json message)
    {
        auto type = message.is_object() ? message.value("type", nlohmann::json()) : nlohmann::json();
        if (type == "auth_invalid")
            return fail(std::string(k_ha_token_rejected));
        if (type != "auth_ok")
            return fail("Home Assistant: не удалось авторизоваться");
        send({ { "id", 1 }, { "type", "lovelace/config" } }, &Exchange::after_request_sent);
    }

    void after_request_sent() { read(&Exchange::on_reply); }

    void on_reply(nlohmann::json reply)
    {
        m_attempt.outcome = ha_views_from_reply(reply);
        m_closing = true;
        m_close_by = Clock::now() + k_close_grace;
        m_ws.async_close(websocket::close_code::none, [this](error_code) { m_closing = false; });
    }

    // Text messages only: Beast answers pings itself and passes over pongs; binary ones are skipped here.
    void read(Next next)
    {
        m_buffer.clear();
        m_ws.async_read(m_buffer, [this, next](error_code ec, size_t) {
            if (ec)
                return fail(ec.message());
            if (!m_ws.got_text())
                return read(next);
            auto parsed = parse_ha_json(beast::buffers_to_string(m_buffer.data()));
            if (!parsed.ok())
                return fail(parsed.error());
            (this->*next)(std::move(parsed).value());
        });
    }

    void send(const nlohmann::json& message, void (Exchange::*next)())
    {
        // Keys come out in ascending order: "access_token" before "type", "id" before "type".
        m_out = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        m_ws.text(true);
        m_ws.async_write(asio::buffer(m_out), [this, next](error_code ec, size_t) {
            if (ec)
                return fail(ec.message());
            (this->*next)();
        });
    }

    void fail(std::string text) { m_attempt.outcome = Result<std::vector<HaView>>(make_error(std::move(text))); }

    HaWebSocketAddress m_address;
    std::string m_token;
    tcp::resolver m_resolver;
    websocket::stream<Lower> m_ws;
    websocket::response_type m_response;
    beast::flat_buffer m_buffer;
    std::string m_out;
    Attempt m_attempt;
    bool m_closing = false;
    Clock::time_point m_close_by;
};

template<bool Secure, typename... StreamArgs>
Attempt run_attempt(const HaWebSocketAddress& address, std::string_view token, Clock::time_point deadline,
    StreamArgs&... stream_args)
{
    asio::io_context io;
    Exchange<Secure> exchange(address, std::string(token), io, stream_args...);
    exchange.start();
    while (!exchange.done()) {
        auto limit = std::min(deadline, exchange.close_by().value_or(deadline));
        if (io.run_one_until(limit) == 0)
            break;
    }
    Attempt attempt = exchange.attempt();
    if (!attempt.outcome && !attempt.redirect)
        attempt.outcome = Result<std::vector<HaView>>(make_error("Home Assistant: дашборд не ответил"));
    // Leaving this scope closes the socket; handlers still queued are dropped with the io_context.
    return attempt;
}

Result<std::vector<HaView>> run_session(std::string_view base_url, std::string_view token)
{
    auto address = TRY(ha_websocket_address(base_url));
    auto deadline = Clock::now() + k_ha_exchange_limit;
    for (int redirects = 0;; ++redirects) {
        Attempt attempt;
        if (address.secure) {
            asio::ssl::context tls(asio::ssl::context::tls_client);
            tls.set_default_verify_paths();
            tls.set_verify_mode(asio::ssl::verify_peer);
            attempt = run_attempt<true>(address, token, deadline, tls);
        } else {
            attempt = run_attempt<false>(address, token, deadline);
        }
        if (attempt.outcome)
            return std::move(*attempt.outcome);
        if (redirects == k_max_redirects)
            return make_error("Home Assistant: слишком много перенаправлений WebSocket");
        address = std::move(*attempt.redirect);
    }
}

}  // namespace

Result<std::vector<HaView>> ha_ws_session(std::string_view base_url, std::string_view token)
{
    try {
        return run_session(base_url, token);
    } catch (const std::exception& error) {
        return make_error(std::string("Home Assistant: ") + error.what());
    }
}

}  // namespace trv
