/*
 * Opens connections to the server, plain or keyed, and offers the same read and write calls for
 * both. open_connection connects first; if the client has a key, viiper_handshake then proves
 * knowledge of it and derives a session key, held by a reader half and a writer half. One
 * deadline, fixed before connecting, covers the connect, the handshake and the later transfers on
 * that connection, while a connection made by share has none. Failures of the socket calls come
 * back as transport errors, and a refusal by the server as its own problem record where it can be
 * parsed.
 */
#include "crypto.hpp"
#include "socket_io.hpp"

#include "trv/ids.hpp"
#include "trv/text.hpp"
#include "viiper/requests.hpp"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <openssl/crypto.h>

namespace viiper {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<uint16_t> parse_port(std::string_view text)
{
    auto value = trv::parse_unsigned_decimal(text);
    // The range check comes before the cast: 65536 gives nullopt instead of wrapping to port 0. A
    // leading '+' is refused separately, whatever the number parser makes of it.
    if (!value || text.empty() || text[0] == '+' || *value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(*value);
}

// Reads what follows a refused handshake's first bytes until the server closes, up to the cap.
trv::Result<std::string> read_refusal(int fd, std::string head, Deadline deadline)
{
    uint8_t chunk[4096];
    // The cap counts only what follows the head, so the bytes already read do not use it up.
    size_t limit = head.size() + k_max_refusal_size;
    for (;;) {
        auto received = receive_some(fd, chunk, sizeof chunk, deadline);
        if (!received.ok() && received.error() == k_timed_out)
            return ViiperError::transport(k_timed_out);
        // Any other read failure ends the reading and keeps what came.
        if (!received.ok() || *received == 0)
            return head;
        if (head.size() + *received > limit)
            return ViiperError::transport("reply too large");
        head.append(reinterpret_cast<const char*>(chunk), *received);
    }
}

trv::Error refusal_error(const std::string& bytes)
{
    // Bytes that are not valid UTF-8 are replaced rather than refused, so the error can still show
    // what the server said.
    std::string text = trv::utf8_lossy(bytes);
    auto problem = parse_problem_json(text);
    if (problem.ok())
        return ViiperError::problem(*problem);
    return ViiperError::unexpected("Invalid handshake response: " + text);
}

}  // namespace

trv::Result<SocketAddress> parse_socket_address(std::string_view text)
{
    SocketAddress address;
    // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:8080"
    // gives host "[::1]" and port 8080. Without a colon there is no port and the text is refused.
    size_t colon = text.rfind(':');
    auto port = colon == std::string_view::npos ? std::nullopt : parse_port(text.substr(colon + 1));
    std::string host(text.substr(0, colon == std::string_view::npos ? 0 : colon));
    // More than two characters means something stands between the brackets, so "[]" does not get
    // here. An IPv6 address without brackets falls to the IPv4 branch, where inet_pton refuses it.
    if (port && host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(*port);
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6->sin6_addr) == 1) {
            address.length = sizeof(sockaddr_in6);
            return address;
        }
    } else if (port) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(*port);
        // inet_pton reads numeric addresses only and looks up no names, so "localhost:80" ends in
        // the syntax error below.
        if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
            address.length = sizeof(sockaddr_in);
            return address;
        }
    }
    return trv::make_error("invalid socket address syntax");
}

bool can_connect(const SocketAddress& address, std::chrono::milliseconds limit)
{
    // Nothing is sent, so true means that something accepts connections there, not that it is
    // VIIPER or that a key fits.
    return connect_socket(address, Clock::now() + limit).ok();
}

trv::Error ViiperError::transport(std::string_view failure)
{
    return trv::make_error("transport error: " + std::string(failure));
}

trv::Error ViiperError::problem(const ProblemJson& problem)
{
    return trv::make_error(std::to_string(problem.status) + " " + problem.title + ": " + problem.detail);
}

trv::Error ViiperError::parse(std::string_view message) { return trv::make_error("parse error: " + std::string(message)); }

trv::Error ViiperError::unexpected(std::string_view text)
{
    return trv::make_error("unexpected response: " + std::string(text));
}

trv::Result<SessionHalves> viiper_handshake(Fd socket, std::string_view key_text, Deadline deadline)
{
    if (key_text.empty())
        return ViiperError::unexpected("Password cannot be empty");
    SecretKey key = cached_key(key_text);
    // The hello is laid out as magic, client nonce, proof. The whole array is sent, so
    // k_hello_size has to equal the sum of the three sizes.
    uint8_t hello[k_hello_size];
    std::memcpy(hello, k_magic.data(), k_magic.size());
    uint8_t* client_nonce = hello + k_magic.size();
    trv::fill_random(client_nonce, k_nonce_size);
    // The HMAC covers a label and the fresh nonce, so the key itself does not travel and the proof
    // differs for each handshake.
    Digest proof = hmac_sha256(key.bytes, { as_bytes(k_auth_label), Bytes(client_nonce, k_nonce_size) });
    std::memcpy(client_nonce + k_nonce_size, proof.data(), proof.size());

    auto sent = send_all(socket.get(), hello, sizeof hello, deadline);
    if (!sent.ok())
        return ViiperError::transport(sent.error());
    uint8_t reply[k_handshake_reply_size];
    auto received = receive_exact(socket.get(), reply, sizeof reply, deadline);
    if (!received.ok())
        return ViiperError::transport(received.error());
    // A good reply is 'O', 'K', a zero byte and then the server's nonce. Anything else is the
    // start of a refusal text, so the bytes already read are passed on as its head.
    if (reply[0] != 'O' || reply[1] != 'K' || reply[2] != 0) {
        std::string whole = TRY(read_refusal(socket.get(), std::string(reinterpret_cast<char*>(reply), sizeof reply), deadline));
        return refusal_error(whole);
    }

    // Both nonces enter the hash, so each session gets its own key. The server must hash the same
    // parts in the same order, or the two sides end up with different keys.
    Digest digest = sha256({ key.bytes, Bytes(reply + 3, k_nonce_size), Bytes(client_nonce, k_nonce_size),
        as_bytes(k_session_label) });
    SecretKey session_key;
    std::memcpy(session_key.bytes.data(), digest.data(), digest.size());
    // The digest equals the session key, so this copy is wiped; OPENSSL_cleanse is not optimised
    // away as a plain memset could be.
    OPENSSL_cleanse(digest.data(), digest.size());
    // Each half owns a descriptor of the same TCP connection, so closing one does not pull the
    // socket from under the other.
    auto duplicate = duplicate_socket(socket.get());
    if (!duplicate.ok())
        return ViiperError::transport(duplicate.error());
    return SessionHalves {
        .reader = std::make_shared<SessionReader>(session_key, std::move(*duplicate)),
        .writer = std::make_shared<SessionWriter>(session_key, std::move(socket)),
    };
}

trv::Result<ViiperConnection> open_connection(const ViiperClient& client)
{
    Deadline deadline = Clock::now() + client.request_limit;
    auto socket = connect_socket(client.addr, deadline);
    if (!socket.ok())
        return ViiperError::transport(socket.error());
    // Without a key the socket is used as it is. A key that is set but empty goes on to the
    // handshake and is refused there before anything is sent.
    if (!client.key)
        return ViiperConnection(std::move(*socket), deadline);
    return ViiperConnection(TRY(viiper_handshake(std::move(*socket), *client.key, deadline)), deadline);
}

trv::Result<ViiperConnection> ViiperConnection::share() const
{
    // A keyed copy points at the same reader and writer objects, so both connections work on one
    // session state. A plain copy gets a descriptor of its own instead.
    if (keyed())
        return ViiperConnection(m_halves, std::nullopt);
    auto duplicate = duplicate_socket(m_plain.get());
    if (!duplicate.ok())
        return ViiperError::transport(duplicate.error());
    return ViiperConnection(std::move(*duplicate), std::nullopt);
}

void ViiperConnection::shutdown() const
{
    // shutdown() acts on the connection rather than the descriptor, so it also ends shared copies
    // and wakes a thread blocked in a read. The descriptors stay open until their owners drop
    // them.
    if (keyed()) {
        ::shutdown(m_halves.writer->fd.get(), SHUT_RDWR);
        ::shutdown(m_halves.reader->fd.get(), SHUT_RDWR);
    } else {
        ::shutdown(m_plain.get(), SHUT_RDWR);
    }
}

trv::Result<void> write_bytes(ViiperConnection& connection, std::span<const uint8_t> bytes)
{
    auto written = connection.keyed() ? seal_frame(*connection.halves().writer, bytes, connection.deadline())
                                      : send_all(connection.socket(), bytes.data(), bytes.size(), connection.deadline());
    if (!written.ok())
        return ViiperError::transport(written.error());
    return {};
}

trv::Result<void> write_bytes(ViiperConnection& connection, std::string_view text)
{
    return write_bytes(connection, as_bytes(text));
}

trv::Result<size_t> read_bytes(ViiperConnection& connection, uint8_t* buffer, size_t max)
{
    // A count of 0 is a success that means the end of the stream; read_reply stops on it.
    auto count = connection.keyed() ? open_frame(*connection.halves().reader, buffer, max, connection.deadline())
                                    : receive_some(connection.socket(), buffer, max, connection.deadline());
    if (!count.ok())
        return ViiperError::transport(count.error());
    return count;
}

}  // namespace viiper
