// The listener's bound on open connections: one share for every peer, a smaller one for peers outside
// the private networks and one for each source address, taken at accept before any byte is read, so
// slow, idle or numerous clients cannot use up the daemon's descriptors and threads. When a share is
// full, the connection of that share that has waited longest with no request in flight (no byte of
// one has arrived, before its first request or between keep-alive requests) is closed to admit the
// new one; only when every one of them is busy is the newcomer closed instead. The listener takes
// slots; connection threads mark their requests and give their slots back.
#pragma once

#include "trv/fd.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace trv {

enum class PeerKind { Private, Public };

struct ConnectionShares {
    size_t all = 0;
    size_t public_peers = 0;  // of `all`, from peers outside the private networks
    size_t per_address = 0;   // of `all`, from one source address
};

class ConnectionLimit {
public:
    // Held by one connection for its life, with its socket: giving it back frees the slot, then closes
    // the socket, so the listener never shuts down a descriptor that has been closed and reused.
    class Slot {
    public:
        Slot(std::shared_ptr<ConnectionLimit> limit, uint64_t id, Fd socket)
            : m_limit(std::move(limit)), m_id(id), m_socket(std::move(socket))
        {
        }
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&&) = delete;
        ~Slot();

        int socket() const { return m_socket.get(); }
        // A request begins (its first byte is here): false when the listener has already closed the
        // connection to admit another, and the connection must end.
        bool begin_request();
        // The reply is out: the connection waits for its next request, idle from now.
        void end_request();

    private:
        std::shared_ptr<ConnectionLimit> m_limit;
        uint64_t m_id;
        Fd m_socket;
    };

    // Why a newcomer was closed: the share of its address, of the public peers or of all peers is full
    // and every connection in it has a request in flight.
    enum class Full { Address, Public, All };

    using Clock = std::chrono::steady_clock;

    explicit ConnectionLimit(ConnectionShares shares) : m_shares(shares) {}

    // A slot holding `socket` (which is moved in only then), or why there is none. Closes an idle
    // connection first when a share is full. Only the listener thread takes slots.
    static std::variant<Slot, Full> take(const std::shared_ptr<ConnectionLimit>& limit, PeerKind kind,
        const std::string& address, Fd& socket, Clock::time_point now = Clock::now());

    const ConnectionShares& shares() const { return m_shares; }

private:
    struct Entry {
        PeerKind kind;
        std::string address;
        int socket;
        std::optional<Clock::time_point> idle_since;  // nothing while a request is in flight
    };

    void give_back(uint64_t id);

    ConnectionShares m_shares;
    std::mutex m_mutex;
    std::map<uint64_t, Entry> m_entries;
    uint64_t m_next_id = 0;
};

}  // namespace trv
