// Child processes: every tool the daemon runs starts here, with its arguments as a vector and no shell.
// Pipes and descriptors are close-on-exec, so a child never inherits another child's pipe or our lock.
#pragma once

#include "trv/result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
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

// Starts the program with standard streams on /dev/null and does not wait; returns its process id.
Result<pid_t> spawn_command(const std::string& program, const std::vector<std::string>& args);

// The first regular file of that name on PATH (an empty entry is the working folder), or nothing.
std::optional<std::string> which(const std::string& name);
bool command_exists(const std::string& name);

// Hands a URL or a file to "xdg-open" without waiting.
Result<void> open_url(const std::string& target);

}  // namespace trv
