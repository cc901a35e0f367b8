// Starting detached threads: every one named (as ps and debuggers show it), started one way. A thread
// the system refuses ends the daemon with "failed to spawn thread", unless the caller can go on without it.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace trv {

enum class ThreadRequired { Yes, No };

// Names the calling thread; Linux keeps at most 15 bytes of it ("trv-daemon-watch" becomes "trv-daemon-watc").
void set_current_thread_name(std::string_view name);

// What happens when the system refuses a thread: a required one ends the process; otherwise errno is
// set to the reason and false returned.
bool thread_refused(ThreadRequired required, const std::system_error& error);

// Starts `body` (which may own move-only things, such as an Fd) on a detached thread named `name`.
// Returns false when the system refused the thread and it was not required (errno says why).
template<typename Body>
bool spawn_detached(std::string_view name, ThreadRequired required, Body&& body)
{
    try {
        std::thread([name = std::string(name), body = std::forward<Body>(body)]() mutable {
            set_current_thread_name(name);
            body();
        }).detach();
        return true;
    } catch (const std::system_error& error) {
        return thread_refused(required, error);
    }
}

}  // namespace trv
