/*
 * Runs the window's audio requests on helper threads and gives up waiting after a set time. The
 * caller and the helper share a small slot that the helper fills and the caller watches. Giving up
 * does not cancel the work, which goes on and leaves its outcome in the slot unread.
 */
#include "audio/window_calls.hpp"

#include "state.hpp"
#include "trv/threads.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace trv {

namespace {

// Owned jointly through a shared_ptr, so it lives until both the waiter and the helper have let
// go, whichever is last. The mutex guards `outcome`.
template<typename T>
struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> outcome;
};

// Runs `work` on a named detached thread and waits up to `wait` for its outcome; none after that or when
// no thread could start.
template<typename T, typename Work>
std::optional<T> run_waiting(const char* name, std::chrono::milliseconds wait, Work work)
{
    auto pending = std::make_shared<Pending<T>>();
    bool started = spawn_detached(name, ThreadRequired::No, [pending, work = std::move(work)]() mutable {
        // The work runs before the lock is taken. wait_for needs the mutex again to return, so
        // holding it during the work would stretch the wait past its limit.
        T outcome = work();
        std::lock_guard lock(pending->mutex);
        pending->outcome.emplace(std::move(outcome));
        pending->done.notify_all();
    });
    if (!started)
        return std::nullopt;
    std::unique_lock lock(pending->mutex);
    // The predicate covers an outcome stored before the wait began, as well as spurious wakeups.
    pending->done.wait_for(lock, wait, [&] { return pending->outcome.has_value(); });
    return std::move(pending->outcome);
}

}  // namespace

Result<AudioStatus> start_audio_from_window(std::shared_ptr<SharedState> state, const AudioStart& request, std::chrono::milliseconds wait)
{
    // The settings are copied on the caller's thread, so a later change to the configuration does
    // not affect this start.
    AudioCfg config = config_snapshot(*state->config).audio;
    auto outcome = run_waiting<Result<AudioStatus>>("trv-gui-audio", wait, [state, config, request] {
        return start_audio_capture(*state->audio, config, request, StartOrigin::Window);
    });
    // Empty here means no answer or no thread. A capture that failed to start arrives as an error
    // inside the outcome and is passed on unchanged.
    if (!outcome)
        return make_error(k_audio_no_answer);
    return std::move(*outcome);
}

bool stop_audio_from_window(std::shared_ptr<SharedState> state, std::chrono::milliseconds wait)
{
    auto outcome = run_waiting<bool>("trv-gui-audio", wait, [state] {
        restore_audio_routing(*state->audio);
        return true;
    });
    return outcome.has_value();
}

}  // namespace trv
