#include "addons/staging.hpp"

#include "addons/folder.hpp"
#include "addons/install_files.hpp"
#include "trv/files.hpp"
#include "trv/ids.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace trv {

namespace {

constexpr int k_name_attempts = 8;        // fresh random names tried before giving up on a crowded folder
constexpr size_t k_marker_limit = 4096;  // bytes of a "switched-off" file; it holds one folder name

const char* const k_switched_off = "switched-off";

bool path_exists(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Puts back the old addons a killed install set aside while their places are still empty; false when one
// of them could not be put back, so the staging folder that holds it must stay.
bool restore_set_aside(const std::filesystem::path& aside)
{
    if (!path_exists(aside))
        return true;
    bool restored = true;
    std::error_code ec;
    std::filesystem::directory_iterator entries(aside, ec);
    for (auto entry = std::filesystem::begin(entries); !ec && entry != std::filesystem::end(entries); entry.increment(ec)) {
        auto target = addons_dir() / entry->path().filename();
        // Something in the place is the new addon, renamed in before the kill: the old one goes.
        if (path_exists(target))
            continue;
        std::error_code made;
        std::filesystem::create_directories(addons_dir(), made);
        if (::rename(entry->path().c_str(), target.c_str()) != 0)
            restored = false;
    }
    return restored && !ec;
}

}  // namespace

std::filesystem::path addons_staging_dir() { return config_dir() / ".addons-staging"; }

Result<StagingFolder> StagingFolder::create(std::string_view label)
{
    auto root = addons_staging_dir();
    ensure_private_dir(root);
    for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
        auto path = root / (random_hex(6) + "-" + std::string(label));
        if (::mkdir(path.c_str(), 0700) == 0)
            return StagingFolder(path);
        if (errno != EEXIST)
            return make_error(system_error_text(errno));
    }
    return make_error(system_error_text(EEXIST));
}

StagingFolder::~StagingFolder()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

Result<void> StagingFolder::note_switched_off(std::string_view id)
{
    return write_new_file(m_path / k_switched_off, id);
}

Result<void> StagingFolder::swap_in(const std::string& name)
{
    auto target = addons_dir() / name;
    auto aside = m_path / "aside" / name;
    std::error_code ec;
    std::filesystem::create_directories(addons_dir(), ec);
    if (!ec)
        std::filesystem::create_directories(aside.parent_path(), ec);
    if (ec)
        return make_error(system_error_text(ec.value()));
    // A link in the place is moved aside as the link itself; what it points to is never touched.
    bool had_old = path_exists(target);
    if (had_old && ::rename(target.c_str(), aside.c_str()) != 0)
        return make_error(system_error_text(errno));
    if (::rename(built().c_str(), target.c_str()) != 0) {
        int error = errno;
        if (had_old)
            (void)::rename(aside.c_str(), target.c_str());
        return make_error(system_error_text(error));
    }
    return {};
}

std::vector<std::string> recover_staged_installs()
{
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    std::filesystem::directory_iterator entries(addons_staging_dir(), ec);
    for (auto entry = std::filesystem::begin(entries); !ec && entry != std::filesystem::end(entries); entry.increment(ec))
        folders.push_back(entry->path());
    std::vector<std::string> switched_off;
    for (const auto& folder : folders) {
        bool keep = !restore_set_aside(folder / "aside");
        // The new addon still in its staging folder never went in: the old one, switched off for it, is back.
        if (path_exists(folder / "addon")) {
            auto id = read_regular_file(folder / k_switched_off, k_marker_limit);
            if (id.ok() && !id->empty())
                switched_off.push_back(*id);
        }
        if (!keep) {
            std::error_code removed;
            std::filesystem::remove_all(folder, removed);
        }
    }
    return switched_off;
}

}  // namespace trv
