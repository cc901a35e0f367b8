// A child process the daemon started and must end itself (a sound player, a capture tool, the VIIPER
// server), and the mutex-guarded slot that holds at most one of them. Any thread may take a child out of
// a slot; whoever took it out owns it alone and ends it without holding the slot's lock.
#pragma once

#include <mutex>
#include <optional>
#include <sys/types.h>

namespace trv {

// Owns the child's process id and the parent's ends of its pipes (-1 where there is none). Destroying
// it closes the pipes but neither signals nor reaps the child: ending it is an explicit decision.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid, int stdin_fd = -1, int stdout_fd = -1, int stderr_fd = -1);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    int stdin_fd() const { return m_stdin; }
    int stdout_fd() const { return m_stdout; }
    int stderr_fd() const { return m_stderr; }

    // Whether the child has ended, asked without waiting; an error counts as still running.
    bool has_exited();
    void close_stdin();
    // SIGKILL unless the child is already reaped, then closes its input, waits for it and closes the
    // other pipes. Failures of the kill or the wait are ignored.
    void kill_and_reap();

private:
    void close_all();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;
    bool m_reaped = false;
};

struct ChildSlot {
    std::mutex mutex;
    std::optional<ChildProcess> child;
};

// Takes the child out of the slot (the slot stays empty) and kills and reaps it; an empty slot: nothing.
void kill_stream_child(ChildSlot& slot);

}  // namespace trv
