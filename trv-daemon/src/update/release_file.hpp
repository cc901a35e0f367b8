// The daemon's own file of a release: which asset it is, where it lands (the data folder's "updates"
// folder, under the asset's name), its download with a size cap, and the digest the release publishes
// for it. Shared by the command line and the window's updates card. Blocking; any thread.
#pragma once

#include "trv/result.hpp"
#include "update/lib/update.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trv {

// A release file larger than this is not a build of the daemon.
constexpr uint64_t k_update_max_bytes = 512ull * 1024 * 1024;

struct UpdateDownload {
    ReleaseAsset asset;
    std::filesystem::path target;
};

// The asset for this computer and its place in the updates folder. Errors: no asset for this computer
// ("в релизе нет файла для этого компьютера"), or a name that is not a plain file name.
Result<UpdateDownload> plan_update_download(const std::vector<ReleaseAsset>& assets);
// Downloads into the target (0755); `progress` holds the bytes so far. The byte count.
Result<uint64_t> download_update(const UpdateDownload& download, std::atomic<uint64_t>& progress);

// The SHA-256 the release publishes for `name`: from "<name>.sha256", else from "SHA256SUMS".
Result<std::string> published_sha256(const std::vector<ReleaseAsset>& assets, const std::string& name);

}  // namespace trv
