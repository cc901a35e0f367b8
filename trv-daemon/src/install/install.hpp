// The install part of the shared state: the record of the one component install job (a new job replaces
// the old record) and the counter that numbers jobs. The job thread, request threads and the window's
// components page share it; the lock is held only to copy or update fields, never across a command.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trv {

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

// A copy of the newest job's record; none before the first job.
std::optional<InstallJob> install_job_snapshot(InstallPart& install);

}  // namespace trv
