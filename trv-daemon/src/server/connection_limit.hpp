// The listener's bound on open connections: one share for every peer, a smaller one for peers outside
// the private networks and one for each source address, taken at accept before any byte is read, so
// slow, idle or numerous clients cannot use up the daemon's descriptors and threads. When a share is
// full, the connection of that share that has waited longest for a whole request is closed to admit
// the new one: idle since its accept or its last reply, or with a request still arriving since that
// request's first byte. A connection whose whole request has arrived is never closed; only when every
// one of the share is such is the newcomer closed instead. The listener takes slots; connection
// threads mark their requests and give their slots back.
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
    using Clock = std::chrono::steady_clock;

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
        // A request begins (its first byte is here, at `now`): false when the listener has already closed
        // the connection to admit another, and the connection must end.
        bool begin_request(Clock::time_point now = Clock::now());
        // The whole request has arrived: from now on the connection is kept until its reply is out.
        // False when the listener has closed it first.
        bool request_arrived();
        // The reply is out: the connection waits for its next request, idle from now.
        void end_request(Clock::time_point now = Clock::now());

    private:
        std::shared_ptr<ConnectionLimit> m_limit;
        uint64_t m_id;
        Fd m_socket;
    };

    // Why a newcomer was closed: the share of its address, of the public peers or of all peers is full
    // and the whole request of every connection in it has arrived.
    enum class Full { Address, Public, All };

    explicit ConnectionLimit(ConnectionShares shares) : m_shares(shares) {}

    // A slot holding `socket` (which is moved in only then), or why there is none. Closes the connection
    // waiting longest for its request first when a share is full. Only the listener thread takes slots.
    static std::variant<Slot, Full> take(const std::shared_ptr<ConnectionLimit>& limit, PeerKind kind,
        const std::string& address, Fd& socket, Clock::time_point now = Clock::now());

    const ConnectionShares& shares() const { return m_shares; }

private:
    struct Entry {
        PeerKind kind;
        std::string address;
        int socket;
        // Since accept or the last reply while idle, since the request's first byte while it arrives;
        // nothing once the whole request is here.
        std::optional<Clock::time_point> waiting_since;
    };

    void give_back(uint64_t id);
    // Sets an entry's waiting time; false when the listener has closed its connection.
    bool set_waiting_since(uint64_t id, std::optional<Clock::time_point> since);

    ConnectionShares m_shares;
    std::mutex m_mutex;
    std::map<uint64_t, Entry> m_entries;
    uint64_t m_next_id = 0;
};

}  // namespace trv
