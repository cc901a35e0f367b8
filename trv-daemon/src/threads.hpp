// Starting the daemon's detached service threads. A thread the system refuses ends the daemon with
// "failed to spawn thread", unless the caller can go on without it.
#pragma once

#include <functional>
#include <string_view>

namespace trv {

enum class ThreadRequired { Yes, No };

// Names the calling thread; Linux keeps at most 15 bytes of it ("trv-daemon-watch" becomes "trv-daemon-watc").
void set_current_thread_name(std::string_view name);

// Starts `body` on a detached thread, named when `name` is not empty. Returns false when the system
// refused the thread and it was not required; a required thread that cannot start ends the process.
bool spawn_detached(std::string_view name, ThreadRequired required, std::function<void()> body);

}  // namespace trv
