// The staging folder beside the addons folder (the configuration folder's ".addons-staging", on the same
// file system): every install downloads, unpacks and builds its addon in a private folder there and renames
// the finished addon into the addons folder only once it is whole and checked. A killed install leaves its
// folder behind; the next start puts back an old addon it had set aside and removes the rest.
// Swaps run under the installers' lock; the start-up recovery runs before anything installs.
#pragma once

#include "trv/result.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

std::filesystem::path addons_staging_dir();

// A folder "<12 hex>-<label>" in the staging folder, mode 0700, removed with its content when dropped.
// Inside it: "addon", the new addon being built; "aside/<name>", the old addon during the swap;
// "switched-off", the id an install switched off during its swap with the identity of the folder it set
// aside.
class StagingFolder {
public:
    static Result<StagingFolder> create(std::string_view label);
    StagingFolder(StagingFolder&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    ~StagingFolder();

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path built() const { return m_path / "addon"; }

    // Puts built() in the place of the addons folder's `name`: what is there is renamed aside, then
    // `switch_off` runs when given, then the new folder is renamed in; the old one goes with this folder.
    // A failure of any step puts the old one back; undoing what `switch_off` did is the caller's.
    Result<void> swap_in(const std::string& name, const std::function<Result<void>()>& switch_off = {});

private:
    explicit StagingFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

// For the start, before anything installs: every old addon that a killed install had set aside and not
// yet replaced goes back to its place, and every staging folder is removed (one whose old addon cannot be
// put back stays). No link found there is followed: each is removed. Returns the ids that those
// unfinished installs had switched off, each only when the folder put back is the one the install set
// aside.
std::vector<std::string> recover_staged_installs();

}  // namespace trv
