#include "server/connection_limit.hpp"

#include <sys/socket.h>

namespace trv {

ConnectionLimit::Slot::~Slot()
{
    if (m_limit)
        m_limit->give_back(m_id);
}

bool ConnectionLimit::Slot::begin_request(Clock::time_point now) { return m_limit->set_waiting_since(m_id, now); }

bool ConnectionLimit::Slot::request_arrived() { return m_limit->set_waiting_since(m_id, std::nullopt); }

void ConnectionLimit::Slot::end_request(Clock::time_point now) { m_limit->set_waiting_since(m_id, now); }

bool ConnectionLimit::set_waiting_since(uint64_t id, std::optional<Clock::time_point> since)
{
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(id);
    if (found == m_entries.end())
        return false;
    found->second.waiting_since = since;
    return true;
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
            // A request whose first bytes its thread has not yet seen counts from the accept or the last
            // reply, which came before them.
            if (candidate && entry.waiting_since
                && (oldest == entries.end() || *entry.waiting_since < *oldest->second.waiting_since))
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
    entries.emplace(id, Entry { .kind = kind, .address = address, .socket = socket.get(), .waiting_since = now });
    return Slot(limit, id, std::move(socket));
}

}  // namespace trv
