/*
 * Keeps the record of the single install job and runs that job on a detached thread. Starting a
 * job replaces the record, the thread then adds log lines and results to it, and finishing clears
 * the running flag that blocks another start. Each function takes the part's mutex itself, so none
 * may be called with it held.
 */
#include "install/install.hpp"

#include "install/job.hpp"
#include "pads/viiper.hpp"
#include "state.hpp"
#include "trv/threads.hpp"

#include <chrono>
#include <cstdio>

namespace trv {

std::optional<InstallJob> install_job_snapshot(InstallPart& install)
{
    std::lock_guard lock(install.mutex);
    return install.job;
}

void install_log_push(InstallPart& install, std::string_view line)
{
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(line.size()), line.data());
    std::lock_guard lock(install.mutex);
    if (!install.job)
        return;
    auto& lines = install.job->lines;
    lines.emplace_back(line);
    // Each call adds one line, so dropping one is enough to hold the limit.
    if (lines.size() > k_install_log_lines)
        lines.erase(lines.begin());
}

void install_log_error(InstallPart& install, std::string_view text)
{
    install_log_push(install, "error: " + std::string(text));
    // The push above has already released the mutex, which is not recursive.
    std::lock_guard lock(install.mutex);
    if (install.job)
        install.job->error = std::string(text);
}

void finish_install_job(InstallPart& install)
{
    std::lock_guard lock(install.mutex);
    if (!install.job)
        return;
    install.job->running = false;
    if (!install.job->error && !install.job->done)
        install.job->done = "Готово";
}

std::optional<uint64_t> start_install_job(SharedState& state, InstallRequest request, std::string name)
{
    auto install = state.install;
    uint64_t id = 0;
    {
        // The running check and the new record share one lock, so two simultaneous requests cannot
        // both start a job.
        std::lock_guard lock(install->mutex);
        if (install->job && install->job->running)
            return std::nullopt;
        id = install->counter.fetch_add(1);
        auto now = std::chrono::system_clock::now().time_since_epoch();
        install->job = InstallJob {
            .name = std::move(name),
            .id = id,
            .started_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()),
            .running = true,
        };
    }
    auto log = state.log;
    auto job = std::make_shared<InstallRequest>(std::move(request));
    auto started = spawn_detached("trv-install", ThreadRequired::No, [install, log, job, viiper = state.viiper] {
        (void)install_components(*job, *install, *log);
        // What was installed (VIIPER, usbip) shows in the status at once.
        if (viiper)
            viiper->facts.refresh();
        // Comes last, so no new job can start while the facts are being refreshed.
        finish_install_job(*install);
    });
    // The record already says running. Without finishing it here, a failed thread start would
    // block every later job.
    if (!started) {
        install_log_error(*install, "не удалось запустить установку");
        finish_install_job(*install);
    }
    return id;
}

}  // namespace trv
