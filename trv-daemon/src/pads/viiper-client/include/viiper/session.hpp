// One VIIPER API connection: plain (the socket as it is) or keyed (handshake, then ChaCha20-Poly1305
// frames), its two halves and the client's error texts. Each half has its own lock and descriptor, so one
// thread may send while another waits for data; a connection is otherwise used by one thread at a time.
#pragma once

#include "trv/result.hpp"
#include "viiper/constants.hpp"
#include "trv/fd.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

namespace viiper {

using trv::Fd;

struct SocketAddress {
    sockaddr_storage storage {};
    socklen_t length = 0;
};

// "127.0.0.1:3242" or "[::1]:3242": a literal address and a port, no host names.
trv::Result<SocketAddress> parse_socket_address(std::string_view text);
// Whether a TCP connection to the address opens within the limit; it is closed at once.
bool can_connect(const SocketAddress& address, std::chrono::milliseconds limit);

struct ViiperClient {
    SocketAddress addr;
    std::optional<std::string> key;  // present: keyed mode
    // Bounds each request from connecting to the last reply byte (a probe with little time left asks less).
    std::chrono::milliseconds request_limit = k_request_limit;
};

struct ProblemJson {
    uint16_t status = 0;
    std::string title;
    std::string detail;
};

// The client's failures travel as trv::Error holding the display text of one of four kinds.
struct ViiperError {
    static trv::Error transport(std::string_view failure);  // "transport error: {}"
    static trv::Error problem(const ProblemJson& problem);  // "{status} {title}: {detail}"
    static trv::Error parse(std::string_view message);  // "parse error: {}"
    static trv::Error unexpected(std::string_view text);  // "unexpected response: {}"
};

// A 32-byte key that is overwritten with zeros when it goes away.
struct SecretKey {
    std::array<uint8_t, k_key_size> bytes {};

    SecretKey() = default;
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey() { wipe(); }
    void wipe();
};

// PBKDF2-HMAC-SHA256 of the key text with the protocol's salt: about 50 ms of CPU.
SecretKey derive_key(std::string_view key_text);
// The same key, derived once per key text and kept until another text comes or it is forgotten.
SecretKey cached_key(std::string_view key_text);
// Wipes the kept key (the key text changed or the caller wants every handshake to derive afresh).
void forget_cached_key();

// No deadline means wait as long as it takes (device streams after opening).
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

struct SessionWriter {
    SessionWriter(const SecretKey& session_key, Fd socket) : key(session_key), fd(std::move(socket)) {}

    std::mutex mutex;
    SecretKey key;
    uint64_t send_counter = 0;
    const Fd fd;
};

struct SessionReader {
    SessionReader(const SecretKey& session_key, Fd duplicate) : key(session_key), fd(std::move(duplicate)) {}

    std::mutex mutex;
    std::vector<uint8_t> pending;  // plaintext of the last frame not yet handed out, from pending_offset
    size_t pending_offset = 0;
    SecretKey key;
    const Fd fd;
};

struct SessionHalves {
    std::shared_ptr<SessionReader> reader;
    std::shared_ptr<SessionWriter> writer;
};

class ViiperConnection {
public:
    ViiperConnection(Fd socket, Deadline deadline) : m_plain(std::move(socket)), m_deadline(deadline) {}
    ViiperConnection(SessionHalves halves, Deadline deadline) : m_halves(std::move(halves)), m_deadline(deadline) {}

    bool keyed() const { return m_halves.writer != nullptr; }
    // The descriptor the socket was opened with (socket options apply to every descriptor of it).
    int socket() const { return keyed() ? m_halves.writer->fd.get() : m_plain.get(); }
    Deadline deadline() const { return m_deadline; }
    void set_deadline(Deadline deadline) { m_deadline = deadline; }
    const SessionHalves& halves() const { return m_halves; }

    // A second holder of the same socket with no deadline: a duplicate descriptor in plain mode, the
    // shared halves in keyed mode.
    trv::Result<ViiperConnection> share() const;
    // Shuts the socket down both ways without taking any lock, which ends a read waiting on it.
    void shutdown() const;

private:
    Fd m_plain;
    SessionHalves m_halves;
    Deadline m_deadline;
};

// Connects (within 2 s) and, with a key, runs the handshake; the whole within the client's request limit,
// which then bounds every later read and write until the caller changes the deadline.
trv::Result<ViiperConnection> open_connection(const ViiperClient& client);
trv::Result<SessionHalves> viiper_handshake(Fd socket, std::string_view key_text, Deadline deadline);

trv::Result<void> write_bytes(ViiperConnection& connection, std::span<const uint8_t> bytes);
trv::Result<void> write_bytes(ViiperConnection& connection, std::string_view text);
// 0 when the server has closed the connection.
trv::Result<size_t> read_bytes(ViiperConnection& connection, uint8_t* buffer, size_t max);

// The frame layer; failures carry the bare I/O text ("Packet too large", "Decryption failed", ...).
trv::Result<void> seal_frame(SessionWriter& writer, std::span<const uint8_t> plaintext, Deadline deadline);
trv::Result<size_t> open_frame(SessionReader& reader, uint8_t* buffer, size_t max, Deadline deadline);
// A received frame's body (nonce, ciphertext, tag) to its plaintext; "Decryption failed" when it is
// too short to hold a nonce and a tag or does not authenticate.
trv::Result<std::vector<uint8_t>> open_frame_body(const SecretKey& key, std::span<const uint8_t> body);

}  // namespace viiper
