#include "server/connection_limit.hpp"

#include <sys/ioctl.h>
#include <sys/socket.h>

namespace trv {

namespace {

// Bytes in the socket's receive queue: the peer's request has begun even if the connection's thread
// has not yet woken to mark it (on a loaded machine that can take a while).
bool request_waiting(int socket)
{
    int count = 0;
    return ::ioctl(socket, FIONREAD, &count) == 0 && count > 0;
}

}  // namespace

ConnectionLimit::Slot::~Slot()
{
    if (m_limit)
        m_limit->give_back(m_id);
}

bool ConnectionLimit::Slot::begin_request()
{
    std::lock_guard lock(m_limit->m_mutex);
    auto found = m_limit->m_entries.find(m_id);
    if (found == m_limit->m_entries.end())
        return false;
    found->second.idle_since.reset();
    return true;
}

void ConnectionLimit::Slot::end_request()
{
    std::lock_guard lock(m_limit->m_mutex);
    if (auto found = m_limit->m_entries.find(m_id); found != m_limit->m_entries.end())
        found->second.idle_since = Clock::now();
}

void ConnectionLimit::give_back(uint64_t id)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(id);
}

std::variant<ConnectionLimit::Slot, ConnectionLimit::Full> ConnectionLimit::take(
    const std::shared_ptr<ConnectionLimit>& limit, PeerKind kind, const std::string& address, Fd& socket,
    Clock::time_point now)
{
    std::lock_guard lock(limit->m_mutex);
    auto& entries = limit->m_entries;
    size_t same_address = 0;
    size_t public_peers = 0;
    for (const auto& [id, entry] : entries) {
        same_address += entry.address == address;
        public_peers += entry.kind == PeerKind::Public;
    }
    // The narrowest full share names the candidates: closing one of them frees a place in every
    // wider share as well, since an address's connections are all of one kind and all count in `all`.
    std::optional<Full> full;
    if (same_address >= limit->m_shares.per_address)
        full = Full::Address;
    else if (kind == PeerKind::Public && public_peers >= limit->m_shares.public_peers)
        full = Full::Public;
    else if (entries.size() >= limit->m_shares.all)
        full = Full::All;
    if (full) {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const auto& entry = it->second;
            bool candidate = *full == Full::All || (*full == Full::Public && entry.kind == PeerKind::Public)
                || (*full == Full::Address && entry.address == address);
            if (candidate && entry.idle_since && (oldest == entries.end() || *entry.idle_since < *oldest->second.idle_since)
                && !request_waiting(entry.socket))
                oldest = it;
        }
        if (oldest == entries.end())
            return *full;
        // Its thread wakes on the closed socket, finds its slot gone and ends; the descriptor stays
        // open (and ours to shut down) until then, because the slot is given back before it closes.
        ::shutdown(oldest->second.socket, SHUT_RDWR);
        entries.erase(oldest);
    }
    uint64_t id = limit->m_next_id++;
    entries.emplace(id, Entry { .kind = kind, .address = address, .socket = socket.get(), .idle_since = now });
    return Slot(limit, id, std::move(socket));
}

}  // namespace trv
