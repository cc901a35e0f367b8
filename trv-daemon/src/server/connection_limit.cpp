#include "server/connection_limit.hpp"

namespace trv {

ConnectionLimit::Slot::~Slot()
{
    if (!m_limit)
        return;
    m_limit->m_all.fetch_sub(1);
    if (m_kind == PeerKind::Public)
        m_limit->m_public.fetch_sub(1);
}

// Counts only grow here, on the listener's one thread, so a test followed by an increment cannot overshoot.
std::optional<ConnectionLimit::Slot> ConnectionLimit::take(const std::shared_ptr<ConnectionLimit>& limit, PeerKind kind)
{
    if (limit->m_all.load() >= limit->m_max_all)
        return std::nullopt;
    if (kind == PeerKind::Public && limit->m_public.load() >= limit->m_max_public)
        return std::nullopt;
    limit->m_all.fetch_add(1);
    if (kind == PeerKind::Public)
        limit->m_public.fetch_add(1);
    return Slot(limit, kind);
}

}  // namespace trv
