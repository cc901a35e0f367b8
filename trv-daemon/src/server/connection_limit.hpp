// The listener's bound on open connections: one share for every peer and a smaller one for peers outside
// the private networks, taken at accept before any byte is read, so slow or idle clients cannot use up
// the daemon's descriptors and threads. The listener takes slots; connection threads give them back.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace trv {

enum class PeerKind { Private, Public };

class ConnectionLimit {
public:
    // Held by one connection for its life; giving it back frees the slot.
    class Slot {
    public:
        Slot(std::shared_ptr<ConnectionLimit> limit, PeerKind kind) : m_limit(std::move(limit)), m_kind(kind) {}
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&&) = delete;
        ~Slot();

    private:
        std::shared_ptr<ConnectionLimit> m_limit;
        PeerKind m_kind;
    };

    ConnectionLimit(size_t max_all, size_t max_public) : m_max_all(max_all), m_max_public(max_public) {}

    // A slot, or nothing when the peer's share is full. Only the listener thread takes slots.
    static std::optional<Slot> take(const std::shared_ptr<ConnectionLimit>& limit, PeerKind kind);

    bool all_taken() const { return m_all.load() >= m_max_all; }
    size_t max_all() const { return m_max_all; }
    size_t max_public() const { return m_max_public; }

private:
    size_t m_max_all;
    size_t m_max_public;
    std::atomic<size_t> m_all { 0 };
    std::atomic<size_t> m_public { 0 };
};

}  // namespace trv
