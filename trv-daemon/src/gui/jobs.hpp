// Window jobs and their results: every slow action runs on a detached thread that sends exactly one
// GuiJobResult into the window run's channel; the frame update drains the channel and applies each
// result. Jobs hold only a JobSender (never the GuiApp); a send after the run ended is dropped.
// Senders: any thread; the receiver and apply_job_result: the UI thread.
#pragma once

#include "apps/apps.hpp"
#include "bluetooth/bluetooth.hpp"
#include "gui/adapters.hpp"
#include "monitor/status_record.hpp"
#include "pads/status_record.hpp"
#include "viiper/viiper.hpp"
#include "trv/result.hpp"
#include "trv/update.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trv {

struct GuiApp;
struct RepoSource;

struct DownloadedFile {
    std::string path;
    uint64_t size = 0;
};

namespace job {
struct Status { Result<std::string> result; };
struct PadCreated { Result<CreatedPad> result; };
struct ScreenStarted { Result<MonitorStatus> result; };
struct ReleasesChecked { Result<UpdateCheck> result; };
struct UpdateDownloaded { Result<DownloadedFile> result; };
struct UpdateInstalled { Result<std::string> result; };
struct StoreCatalog { std::vector<CatalogEntry> entries; std::string errors; };
struct StoreInstalled { Result<AddonManifest> result; };
struct AppList { trv::AppList apps; };
struct BluetoothStatus { Result<trv::BluetoothStatus> result; };
struct BluetoothActionDone { Result<std::string> result; };
}  // namespace job

// The variants in their fixed order.
using GuiJobResult = std::variant<job::Status, job::PadCreated, job::ScreenStarted, job::ReleasesChecked,
    job::UpdateDownloaded, job::UpdateInstalled, job::StoreCatalog, job::StoreInstalled, job::AppList,
    job::BluetoothStatus, job::BluetoothActionDone>;

// An unbounded multi-producer queue; the receiver closes it when the window run ends.
struct JobQueue {
    std::mutex mutex;
    std::deque<GuiJobResult> messages;
    bool closed = false;
};

class JobSender {
public:
    explicit JobSender(std::shared_ptr<JobQueue> queue) : m_queue(std::move(queue)) {}
    // False (and the message dropped) once the receiving window run has ended.
    bool send(GuiJobResult message) const;

private:
    std::shared_ptr<JobQueue> m_queue;
};

class JobReceiver {
public:
    JobReceiver();
    ~JobReceiver();
    JobReceiver(const JobReceiver&) = delete;
    JobReceiver& operator=(const JobReceiver&) = delete;
    JobSender sender() const { return JobSender(m_queue); }
    std::optional<GuiJobResult> try_receive();

private:
    std::shared_ptr<JobQueue> m_queue;
};

// Applies one result to the record (toasts, running flags, stored results).
void apply_job_result(GuiApp& app, GuiJobResult message);

// Runs `body` on a detached thread named `name`; false when no thread could be started (the job then
// sends nothing, and the caller clears the running flag it set).
bool start_job(std::string_view name, std::function<void()> body);

// The bodies of the jobs the shell itself starts; each sends exactly one result.
void check_releases_job(RepoSource source, JobSender sender);
void fetch_store_catalog_job(std::vector<std::string> links, JobSender sender);
void install_store_addon_job(CatalogEntry entry, JobSender sender);

}  // namespace trv
