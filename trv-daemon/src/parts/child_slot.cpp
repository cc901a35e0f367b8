/*
 * Ends child processes and releases their pipes. ChildProcess records whether its child was
 * reaped, so that has_exited and kill_and_reap never wait for or signal a process id twice over,
 * and kill_stream_child empties a slot before ending what it held.
 */
#include "parts/child_slot.hpp"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace trv {

namespace {

// Resetting to -1 makes a second call harmless; the number may by then belong to another open
// file.
void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, int stdin_fd, int stdout_fd, int stderr_fd)
    : m_pid(pid)
    , m_stdin(stdin_fd)
    , m_stdout(stdout_fd)
    , m_stderr(stderr_fd)
{
}

ChildProcess::~ChildProcess() { close_all(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_stdin(std::exchange(other.m_stdin, -1))
    , m_stdout(std::exchange(other.m_stdout, -1))
    , m_stderr(std::exchange(other.m_stderr, -1))
    , m_reaped(std::exchange(other.m_reaped, true))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        close_all();
        m_pid = std::exchange(other.m_pid, -1);
        m_stdin = std::exchange(other.m_stdin, -1);
        m_stdout = std::exchange(other.m_stdout, -1);
        m_stderr = std::exchange(other.m_stderr, -1);
        m_reaped = std::exchange(other.m_reaped, true);
    }
    return *this;
}

bool ChildProcess::has_exited()
{
    if (m_reaped)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    // Zero means still running. Once reaped, the id may be reused by the system, hence the flag.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        return true;
    }
    return false;
}

void ChildProcess::close_stdin() { close_fd(m_stdin); }

void ChildProcess::kill_and_reap()
{
    // A pid of -1 given to kill would signal every process the daemon may reach.
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        close_fd(m_stdin);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }
    close_all();
}

void ChildProcess::close_all()
{
    close_fd(m_stdin);
    close_fd(m_stdout);
    close_fd(m_stderr);
}

void kill_stream_child(ChildSlot& slot)
{
    std::optional<ChildProcess> child;
    {
        std::lock_guard lock(slot.mutex);
        // Swapping leaves the slot empty; moving out would leave an engaged optional holding a
        // hollow child.
        child.swap(slot.child);
    }
    if (child)
        child->kill_and_reap();
}

}  // namespace trv
