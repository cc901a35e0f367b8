// UpdatesPageState: what the updates card of the settings page keeps between frames: the source field,
// the last release check, the download with its meter, the install, and when the window last checked on
// its own. UI thread only; `download_counter` is also held by the download job.
#pragma once

#include "update/lib/update.hpp"
#include "update/page/updates_model.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace trv {

struct UpdatesPageState {
    std::string source;  // the address field, as typed
    std::string error;   // the last check's
    std::optional<UpdateCheck> release_check;
    bool check_running = false;
    bool notified = false;  // the newer release was announced once
    bool downloading = false;
    bool installed = false;
    std::shared_ptr<std::atomic<uint64_t>> download_counter = std::make_shared<std::atomic<uint64_t>>(0);
    uint64_t download_size = 0;  // bytes
    std::string download_path;
    std::optional<SpeedSample> download_sample;
    UpdateMeter download_meter;
    bool installing = false;  // a second "install" while one runs is ignored
    std::chrono::steady_clock::time_point auto_checked_at;  // the last check started without a click
};

}  // namespace trv
