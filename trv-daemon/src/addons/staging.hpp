// The staging folder beside the addons folder (the configuration folder's ".addons-staging", on the same
// file system): every install downloads, unpacks and builds its addon in a private folder there and renames
// the finished addon into the addons folder only once it is whole and checked. A killed install leaves its
// folder behind; the next start puts back an old addon it had set aside and removes the rest.
// Swaps run under the installers' lock; the start-up recovery runs before anything installs.
#pragma once

#include "trv/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

std::filesystem::path addons_staging_dir();

// A folder "<12 hex>-<label>" in the staging folder, mode 0700, removed with its content when dropped.
// Inside it: "addon", the new addon being built; "aside/<name>", the old addon during the swap;
// "switched-off", the id an install switched off before its swap.
class StagingFolder {
public:
    static Result<StagingFolder> create(std::string_view label);
    StagingFolder(StagingFolder&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    ~StagingFolder();

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path built() const { return m_path / "addon"; }

    // Records that the install switched `id` off in the configuration, so that a start after a kill that
    // came before the swap switches it on again.
    Result<void> note_switched_off(std::string_view id);
    // Puts built() in the place of the addons folder's `name`: what is there is renamed aside, the new
    // folder renamed in, and the old one goes with this folder. A failure puts the old one back.
    Result<void> swap_in(const std::string& name);

private:
    explicit StagingFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

// For the start, before anything installs: every old addon that a killed install had set aside and not
// yet replaced goes back to its place, and every staging folder is removed (one whose old addon cannot be
// put back stays). Returns the ids that those unfinished installs had switched off.
std::vector<std::string> recover_staged_installs();

}  // namespace trv
