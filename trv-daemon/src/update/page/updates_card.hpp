// The updates card of the settings page: the release check, the download with its meter, the install
// over the program's own file and the restart into it. The card keeps its state in UpdatesPageState
// (update/page/updates_state.hpp); the slow steps run as window jobs. UI thread only (the job bodies run
// on their own threads).
#pragma once

#include "gui/jobs.hpp"
#include "gui/theme/palette.hpp"
#include "update/lib/update.hpp"
#include "update/release_file.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trv {

struct GuiApp;

void draw_updates_card(GuiApp& app, const ThemePalette& palette);

// "download update": one download at a time, each with a fresh byte counter.
void start_update_download(GuiApp& app);
// "install": the downloaded file, checked against the digest the current release publishes; a click
// while an install runs does nothing.
void start_update_install(GuiApp& app);
// "restart": through the service manager, or by starting the program with "--restart"; then the quit marker.
void restart_daemon_from_gui(GuiApp& app);

struct DownloadedFile {
    std::string path;
    uint64_t size = 0;  // bytes
};

// The steps that store each job's outcome in the card's fields (and toast it).
JobApply release_check_step(Result<UpdateCheck> outcome);
JobApply download_step(Result<DownloadedFile> outcome);
JobApply install_step(Result<std::string> outcome);

// The job bodies; each sends one step.
void check_releases_job(RepoSource source, JobSender sender);
void download_update_job(UpdateDownload download, std::shared_ptr<std::atomic<uint64_t>> counter, JobSender sender);
void install_update_job(std::string file, std::vector<ReleaseAsset> assets, JobSender sender);

}  // namespace trv
