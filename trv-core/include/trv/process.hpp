// Child processes: every tool the daemon runs starts here (one posix_spawn path), with its arguments as a
// vector and no shell. Pipes and descriptors are close-on-exec, so a child never inherits another child's
// pipe or our lock. A ChildProcess belongs to one thread at a time; a ChildSlot hands one between threads.
#pragma once

#include "trv/fd.hpp"
#include "trv/result.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace trv {

// A generous limit for tools whose caller names none: a hung tool must not hold a thread forever.
constexpr std::chrono::milliseconds k_default_deadline { 120'000 };

struct RunOptions {
    std::string program;
    std::vector<std::string> args;
    std::chrono::milliseconds deadline { k_default_deadline };
    std::optional<std::string> input;  // written to the child's standard input; /dev/null when absent
    size_t max_output = SIZE_MAX;  // bytes kept of each output stream; the rest is read and dropped
    std::vector<std::pair<std::string, std::string>> env;  // variables set (or replaced) for the child alone
};

struct RunOutput {
    int exit_code = -1;  // -1 when the child was ended by a signal
    bool timed_out = false;
    std::string out;  // raw standard output
    std::string err;  // raw standard error
};

// Runs the program and waits for it (killing it at the deadline); fails only when it cannot start. A child
// that closes its pipes but lives on, or whose exit cannot be checked, is killed too (`timed_out`).
Result<RunOutput> run_process(const RunOptions& options);

// The child's standard output, decoded and trimmed, when it exits 0; otherwise its trimmed standard
// error, or "{program}: код {code}" when that is empty.
Result<std::string> run_capture(const std::string& program, const std::vector<std::string>& args);
Result<std::string> run_capture(const RunOptions& options);

enum class Stdio {
    Null,     // /dev/null
    Pipe,     // a pipe whose other end the ChildProcess holds
    Inherit,  // this process's own stream
};

struct SpawnOptions {
    std::string program;
    std::vector<std::string> args;
    Stdio in = Stdio::Null;
    Stdio out = Stdio::Null;
    Stdio err = Stdio::Null;
    std::optional<std::chrono::milliseconds> deadline;  // wait() and has_exited() kill the child after it
    std::vector<std::pair<std::string, std::string>> env;  // variables set (or replaced) for the child alone
};

// A started child: its process id and the parent's ends of its pipes (invalid where there is none).
// Dropping it kills (SIGKILL) and reaps the child unless it was reaped already or detached.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    explicit ChildProcess(pid_t pid, Fd in = {}, Fd out = {}, Fd err = {}, std::optional<Clock::time_point> deadline = {});
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    int stdin_fd() const { return m_in.get(); }
    int stdout_fd() const { return m_out.get(); }
    int stderr_fd() const { return m_err.get(); }
    // The pipe ends, handed to the caller (this object keeps none of that pipe afterwards).
    Fd take_stdin() { return std::move(m_in); }
    Fd take_stdout() { return std::move(m_out); }
    Fd take_stderr() { return std::move(m_err); }
    std::optional<Clock::time_point> deadline() const { return m_deadline; }
    bool timed_out() const { return m_timed_out; }

    // Whether the child has ended, asked without waiting (reaping it if so); past the deadline it is
    // killed first. An error counts as still running.
    bool has_exited();
    void close_stdin() { m_in.reset(); }
    // Waits for the child, killing it at the deadline; its exit code, or -1 when a signal ended it.
    int wait();
    // SIGKILL unless the child is already reaped, then closes its input, waits for it and closes the
    // other pipes. Failures of the kill or the wait are ignored.
    void kill_and_reap();
    // Lets the child run on alone: a background thread reaps it when it ends. This object keeps nothing.
    pid_t detach();

private:
    void record_status(int status);

    pid_t m_pid = -1;
    Fd m_in;
    Fd m_out;
    Fd m_err;
    std::optional<Clock::time_point> m_deadline;
    bool m_reaped = false;
    bool m_timed_out = false;
    int m_exit_code = -1;
};

// Starts the program; fails ("{program}: {system text}") when a pipe or the process cannot be made.
Result<ChildProcess> spawn(const SpawnOptions& options);

// At most one child of a kind (a sound player, a capture tool, the VIIPER server). Whoever takes the
// child out owns it alone and ends it without holding the slot's lock.
struct ChildSlot {
    std::mutex mutex;
    std::optional<ChildProcess> child;
};

// Takes the child out of the slot (the slot stays empty) and kills and reaps it; an empty slot: nothing.
void kill_stream_child(ChildSlot& slot);

// Starts the program with standard streams on /dev/null and does not wait; returns its process id.
Result<pid_t> spawn_command(const std::string& program, const std::vector<std::string>& args);

// The first folder/name on PATH that is a regular file (empty entries skipped; the executable bit is not
// tested), or nothing. Every tool starts from the path this finds.
std::optional<std::string> which(const std::string& name);
bool command_exists(const std::string& name);

// Hands a URL or a file to "xdg-open" without waiting.
Result<void> open_url(const std::string& target);

}  // namespace trv
