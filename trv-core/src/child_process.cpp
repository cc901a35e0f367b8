/*
 * Owns a spawned process through its pid, its pipe ends and an optional deadline, and kills and
 * reaps a child that is still held when the object goes away. The shared state is m_reaped: once
 * true, the pid may be reused by the system and must not be signalled or waited for again.
 * Polling, waiting, killing, detaching and moving all set or test it.
 */
#include "trv/process.hpp"

#include "trv/threads.hpp"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace trv {

namespace {

constexpr std::chrono::milliseconds k_exit_poll { 10 };

}  // namespace

ChildProcess::ChildProcess(pid_t pid, Fd in, Fd out, Fd err, std::optional<Clock::time_point> deadline)
    : m_pid(pid)
    , m_in(std::move(in))
    , m_out(std::move(out))
    , m_err(std::move(err))
    , m_deadline(deadline)
{
}

ChildProcess::~ChildProcess()
{
    if (!m_reaped)
        kill_and_reap();
}

// The source is left with pid -1 and marked reaped, so its destructor does not kill the child that
// now belongs here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_in(std::move(other.m_in))
    , m_out(std::move(other.m_out))
    , m_err(std::move(other.m_err))
    , m_deadline(other.m_deadline)
    , m_reaped(std::exchange(other.m_reaped, true))
    , m_timed_out(other.m_timed_out)
    , m_exit_code(other.m_exit_code)
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        if (!m_reaped)
            kill_and_reap();
        m_pid = std::exchange(other.m_pid, -1);
        m_in = std::move(other.m_in);
        m_out = std::move(other.m_out);
        m_err = std::move(other.m_err);
        m_deadline = other.m_deadline;
        m_reaped = std::exchange(other.m_reaped, true);
        m_timed_out = other.m_timed_out;
        m_exit_code = other.m_exit_code;
    }
    return *this;
}

void ChildProcess::record_status(int status)
{
    m_reaped = true;
    // Exit code 3 gives 3; a child ended by a signal has no exit code and gives -1.
    m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::has_exited()
{
    if (m_reaped)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    // Asked before the deadline, so a child that ended by itself is not marked as timed out.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        record_status(status);
        return true;
    }
    if (m_deadline && Clock::now() >= *m_deadline) {
        m_timed_out = true;
        kill_and_reap();
        return true;
    }
    return false;
}

int ChildProcess::wait()
{
    if (m_pid <= 0)
        return -1;
    // With 4 ms left the sleep is 4 ms, not 10. Without a deadline the loop is skipped and the
    // blocking waitpid below does the work.
    while (m_deadline && !has_exited())
        std::this_thread::sleep_for(std::min<Clock::duration>(k_exit_poll, *m_deadline - Clock::now()));
    int status = 0;
    while (!m_reaped) {
        if (::waitpid(m_pid, &status, 0) == m_pid)
            record_status(status);
        else if (errno != EINTR)
            break;
    }
    return m_reaped ? m_exit_code : -1;
}

void ChildProcess::kill_and_reap()
{
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        m_in.reset();
        int status = 0;
        pid_t waited = -1;
        while ((waited = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (waited == m_pid)
            record_status(status);
    }
    // Set even when waitpid failed, so the destructor does not try the same pid again.
    m_reaped = true;
    m_in.reset();
    m_out.reset();
    m_err.reset();
}

pid_t ChildProcess::detach()
{
    pid_t pid = m_pid;
    m_in.reset();
    m_out.reset();
    m_err.reset();
    if (pid > 0 && !m_reaped) {
        // A refused reaper thread leaves a zombie until the daemon ends: better than killing the child.
        spawn_detached("trv-reap", ThreadRequired::No, [pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        });
    }
    m_reaped = true;
    return pid;
}

void kill_stream_child(ChildSlot& slot)
{
    std::optional<ChildProcess> child;
    {
        // The lock covers the swap alone; the blocking reap happens after it is released.
        std::lock_guard lock(slot.mutex);
        child.swap(slot.child);
    }
    if (child)
        child->kill_and_reap();
}

}  // namespace trv
