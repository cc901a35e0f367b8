// A value kept fresh in the background, so that readers copy it at once and never wait on what makes
// it (a program, a socket, a scan of /proc or PATH). A probe runs on a short thread of its own, with the
// newest key a reader passed (the settings it depends on): when a read finds the value older than
// `interval`, or passes another key, and at once after `refresh` (the daemon itself changed the thing).
// At most one probe runs at a time; a request meanwhile makes it probe once more when it ends. Unread,
// nothing runs. Any thread may call every member; the probe thread holds the shared part, so the owner
// may go while a probe still runs.
#pragma once

#include "trv/threads.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace trv {

template<typename Key, typename Value>
class KeptValue {
public:
    using Probe = std::function<Value(const Key&)>;

    // `thread_name` names every probe's thread; tests wait for threads whose name starts "trv-kept".
    KeptValue(std::string thread_name, Probe probe, std::chrono::milliseconds interval = std::chrono::seconds(1))
        : m_shared(std::make_shared<Shared>())
    {
        m_shared->thread_name = std::move(thread_name);
        m_shared->probe = std::move(probe);
        m_shared->interval = interval;
    }
    ~KeptValue()
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    KeptValue(const KeptValue&) = delete;
    KeptValue& operator=(const KeptValue&) = delete;

    // The last probe's value (a default one before the first probe ends).
    Value read(const Key& key)
    {
        std::lock_guard lock(m_shared->mutex);
        bool stale = Clock::now() - m_shared->probed_at >= m_shared->interval;
        want_locked(key, stale && !m_shared->probing);
        return m_shared->value;
    }

    // The daemon changed the thing: probe again at once (after a probe that is running). Returns the
    // count of finished probes from which the value shows the change (for wait_for_probes).
    uint64_t refresh()
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->key)
            return m_shared->probes;
        want_locked(*m_shared->key, true);
        return m_shared->probes + (m_shared->again ? 2 : 1);
    }

    // Probes finished so far.
    uint64_t probes() const
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->probes;
    }

    // Waits until `count` probes have finished, `limit` at most; true when they have.
    bool wait_for_probes(uint64_t count, std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(m_shared->mutex);
        return m_shared->changed.wait_for(lock, limit, [&] { return m_shared->probes >= count; });
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Shared {
        std::string thread_name;
        Probe probe;
        std::chrono::milliseconds interval {};
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        std::optional<Key> key;
        Value value {};
        bool probing = false;
        bool again = false;  // asked for while a probe ran: that probe's thread runs one more
        bool stopping = false;
        Clock::time_point probed_at {};
        uint64_t probes = 0;
    };

    void want_locked(const Key& key, bool wanted)
    {
        Shared& shared = *m_shared;
        if (!shared.key || !(*shared.key == key)) {
            shared.key = key;
            wanted = true;
        }
        if (!wanted)
            return;
        if (shared.probing) {
            shared.again = true;
            return;
        }
        shared.probing = spawn_detached(shared.thread_name, ThreadRequired::No, [shared = m_shared] { run(*shared); });
    }

    static void run(Shared& shared)
    {
        std::unique_lock lock(shared.mutex);
        do {
            shared.again = false;
            Key key = *shared.key;
            lock.unlock();
            Value value = shared.probe(key);
            lock.lock();
            shared.value = std::move(value);
            shared.probed_at = Clock::now();
            ++shared.probes;
            shared.changed.notify_all();
        } while (shared.again && !shared.stopping);
        shared.probing = false;
    }

    std::shared_ptr<Shared> m_shared;
};

}  // namespace trv
