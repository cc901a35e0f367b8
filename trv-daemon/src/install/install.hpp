// The install part of the shared state: the record of the one component install job (a new job replaces
// the old record) and the counter that numbers jobs. The job thread, request threads and the window's
// components page share it; the lock is held only to copy or update fields, never across a command.
#pragma once

#include "trv/secret.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct SharedState;

struct InstallJob {
    std::string name;
    std::vector<std::string> lines;  // oldest first, at most 300
    std::optional<std::string> error;
    std::optional<std::string> done;  // absent while the job runs
    uint64_t id = 0;
    uint64_t started_ms = 0;  // wall-clock ms
    bool running = false;
};

struct InstallPart {
    std::mutex mutex;
    std::optional<InstallJob> job;  // absent until the first job starts
    std::atomic<uint64_t> counter { 1 };  // each job takes the current value and increments it
};

constexpr size_t k_install_log_lines = 300;
constexpr std::string_view k_install_api_job_name = "Установка компонентов";

// A copy of the newest job's record; none before the first job.
std::optional<InstallJob> install_job_snapshot(InstallPart& install);

// Echoes "  <line>" on standard error and appends the line to the job's log (the oldest line goes past 300).
void install_log_push(InstallPart& install, std::string_view line);
// Logs "error: <text>" and records the text as the job's error.
void install_log_error(InstallPart& install, std::string_view text);
// The job's thread is done: not running, and "Готово" when it set neither an error nor a final text.
void finish_install_job(InstallPart& install);

// What a job installs: component ids in the order given, the sudo password (possibly empty) and the
// configured VIIPER release source.
struct InstallRequest {
    std::vector<std::string> ids;
    SecretText sudo_password;
    std::string viiper_source;
};

// Creates the job record (name, id, start time) and starts the job's thread; none while a job runs.
std::optional<uint64_t> start_install_job(SharedState& state, InstallRequest request, std::string name);

}  // namespace trv
