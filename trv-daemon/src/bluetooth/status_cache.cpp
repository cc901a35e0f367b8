/*
 * Keeps the last status under the cache mutex and decides who refreshes it. A reader copies the
 * entry, and if it is too old, sets the refreshing flag under the same lock and starts a thread;
 * storing the result clears the flag. The action state has its own mutex, and here the two are
 * never held together.
 */
#include "bluetooth/status_cache.hpp"

#include "bluetooth/refresh.hpp"
#include "trv/threads.hpp"

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;

// Older than either threshold, so the next read refreshes.
constexpr std::chrono::seconds k_long_ago { 60 };

// The caller must hold the cache mutex. The first use creates an empty status dated 60 s back, so
// it already counts as stale.
CachedBluetoothStatus& entry_of(BluetoothCache& cache)
{
    if (!cache.entry)
        cache.entry = CachedBluetoothStatus { BluetoothStatus {}, Clock::now() - k_long_ago };
    return *cache.entry;
}

// Call only after setting the refreshing flag and with the cache mutex released, since the failure
// path locks it.
void spawn_refresh(const std::shared_ptr<BluetoothPart>& part, Language lang)
{
    if (!spawn_detached("trv-bt-status", ThreadRequired::No, [part, lang] { refresh_bluetooth_status(*part, lang); })) {
        // Without its thread the refresh never stores; clearing the flag lets a later read try again.
        std::lock_guard lock(part->cache.mutex);
        part->cache.refreshing = false;
    }
}

std::optional<BluetoothActionState> action_state(BluetoothPart& part)
{
    std::lock_guard lock(part.action_mutex);
    return part.action;
}

}  // namespace

bool bluetooth_status_stale(Clock::duration age, bool action_running, bool discovering)
{
    // Rounding down means 3.9 s counts as 3 and is still fresh at the threshold of 4, while 1.2 s
    // during a scan counts as 1 and is stale.
    auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(age);
    if (whole_seconds.count() < 0)
        whole_seconds = std::chrono::seconds(0);
    auto threshold = std::chrono::seconds(action_running || discovering ? 1 : 4);
    return whole_seconds >= threshold;
}

BluetoothStatus bluetooth_status(const std::shared_ptr<BluetoothPart>& part, Language lang)
{
    auto action = action_state(*part);
    BluetoothStatus result;
    bool start = false;
    {
        std::lock_guard lock(part->cache.mutex);
        auto& entry = entry_of(part->cache);
        bool running = action && action->action_running;
        // Test and set share one lock, so of several readers finding the entry stale only one
        // starts a thread.
        if (!part->cache.refreshing && bluetooth_status_stale(Clock::now() - entry.fetched_at, running, entry.status.discovering)) {
            part->cache.refreshing = true;
            start = true;
        }
        // Copied before any refresh begins, so this answer shows the old status, or the empty one
        // on the very first read.
        result = entry.status;
    }
    // Read again: an action accepted or finished since the first read shows in this answer.
    if (auto latest = action_state(*part)) {
        result.action_seq = latest->action_seq;
        result.action_running = latest->action_running;
        result.action_ok = latest->action_ok;
        result.action_message = latest->action_message;
    }
    if (start)
        spawn_refresh(part, lang);
    return result;
}

void start_bluetooth_refresh(const std::shared_ptr<BluetoothPart>& part, Language lang)
{
    {
        std::lock_guard lock(part->cache.mutex);
        entry_of(part->cache);
        // A flag already set means another caller owns the running refresh.
        if (std::exchange(part->cache.refreshing, true))
            return;
    }
    spawn_refresh(part, lang);
}

void mark_bluetooth_stale(BluetoothPart& part)
{
    std::lock_guard lock(part.cache.mutex);
    // With no entry there is nothing to age: the first read creates one that is already stale.
    if (part.cache.entry)
        part.cache.entry->fetched_at = Clock::now() - k_long_ago;
}

BluetoothStatus refresh_bluetooth_status(BluetoothPart& part, Language lang)
{
    // The tools run before the lock is taken, so readers are not held up for seconds. A record
    // carrying an error is stored too, replacing the previous status.
    BluetoothStatus status = bluetooth_refresh(part.upower, lang);
    std::lock_guard lock(part.cache.mutex);
    part.cache.entry = CachedBluetoothStatus { status, Clock::now() };
    part.cache.refreshing = false;
    return status;
}

}  // namespace trv
