// One daemon per configuration folder: the advisory lock on "daemon.lock" and the marker files
// ("daemon.show", "daemon.quit", "daemon.window") through which the tray, --show, --quit and a second
// launch reach the running daemon. Markers are taken by the daemon's single command watcher, which wakes
// as soon as one is written.
#pragma once

#include "trv/fd.hpp"
#include "trv/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace trv {

// Writes "daemon.<command>" with the content "1" into the configuration folder (made 0700).
Result<void> send_command_marker(const std::string& command);
// True when the marker existed; it is removed (a failed removal still counts as taken).
bool take_command_marker(const std::string& command);
std::filesystem::path window_marker_path();
std::filesystem::path command_marker_path(const std::string& command);

// What the command watcher waits on between two looks at the markers: a file written or moved into the
// configuration folder (inotify), a wake-up (stop), or the end of a time limit, the one way left when
// inotify is not available. One thread waits; any thread, or a signal handler, wakes it.
class CommandMarkerWatch {
public:
    CommandMarkerWatch();
    // Whether changes in the folder end a wait; without that, only a time limit finds a new marker.
    bool watches_folder() const { return m_changes.valid(); }
    // Returns on a change in the folder or a wake-up since the last wait (either is used up), or after
    // `limit` when one is given.
    void wait(std::optional<std::chrono::milliseconds> limit);
    // Only write(2) on an eventfd: safe in a signal handler.
    void wake() const;
    int wake_fd() const { return m_wake.get(); }

private:
    Fd m_changes;  // inotify on the configuration folder; -1 when it could not be set up
    Fd m_wake;     // eventfd
};

// The open lock file handle, held for the life of the run; closing it releases the lock.
class InstanceLock {
public:
    InstanceLock() = default;
    explicit InstanceLock(Fd file) : m_file(std::move(file)) {}
    void release() { m_file.reset(); }

private:
    Fd m_file;
};

enum class Restart { No, Yes };

// Takes the single-instance lock. When another daemon holds it, prints the matching message, writes
// the show marker when that daemon has a window, and returns the exit status (0) in `exit_status`.
// A fatal failure (no lock file can be opened at all) also returns through `exit_status`.
struct LockOutcome {
    std::optional<InstanceLock> lock;
    int exit_status = 0;
};
LockOutcome acquire_instance_lock(Restart restart, std::chrono::milliseconds wait_limit = std::chrono::seconds(20));

// The process id of the daemon that holds the lock right now (0 when its file names none), or nothing
// when no daemon holds it. Looks only: the lock file is neither created nor kept.
std::optional<uint32_t> running_daemon_pid();

// Removes a quit marker written before this process started (a --quit sent while no daemon ran),
// so that it cannot stop this daemon.
void drop_stale_quit_marker(std::chrono::system_clock::time_point process_start);

}  // namespace trv
