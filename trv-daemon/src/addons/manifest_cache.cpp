/*
 * Keeps the addons read from disk and reads one again only when the stamp of its "addon.json" has
 * changed. Each listing visits the folders, reuses or reads each addon, and replaces the kept map
 * with what it saw. Lookups by id run over such a listing, and the free functions share one cache
 * for the process.
 */
#include "addons/manifest_cache.hpp"

#include <algorithm>
#include <sys/stat.h>

namespace trv {

namespace {

// Holds the change time as well as the modification time, since a program can set the latter back
// but not the former.
std::optional<ManifestStamp> stamp_of(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    return ManifestStamp {
        .device = static_cast<uint64_t>(info.st_dev),
        .inode = static_cast<uint64_t>(info.st_ino),
        .size = static_cast<int64_t>(info.st_size),
        .changed_ns = static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec,
        .modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
    };
}

auto first_with_id(const std::vector<SharedAddon>& addons, std::string_view id)
{
    return std::find_if(addons.begin(), addons.end(), [&](const SharedAddon& addon) { return addon->manifest.id == id; });
}

}  // namespace

std::vector<SharedAddon> ManifestCache::list()
{
    // Under the lock, so that requests arriving together while a large manifest changed read it once.
    std::lock_guard lock(m_mutex);
    // Starts empty, so folders that have vanished or lost their file drop out of the cache.
    std::map<std::filesystem::path, Kept> seen;
    auto listed = list_addons_with([&](const std::filesystem::path& folder) -> SharedAddon {
        // Taken before the file is read: a write in between leaves an older stamp, and the next
        // listing reads again.
        auto stamp = stamp_of(folder / "addon.json");
        if (!stamp)
            return nullptr;
        auto kept = m_by_folder.find(folder);
        if (kept != m_by_folder.end() && kept->second.stamp == *stamp) {
            seen.emplace(folder, kept->second);
            return kept->second.addon;
        }
        ++m_reads;
        auto addon = read_listed_addon(folder);
        seen.emplace(folder, Kept { *stamp, addon });
        return addon;
    });
    m_by_folder = std::move(seen);
    return listed;
}

SharedAddon ManifestCache::find(std::string_view id)
{
    // list() takes the lock itself, so none is held here.
    auto listed = list();
    auto found = first_with_id(listed, id);
    return found == listed.end() ? nullptr : *found;
}

void ManifestCache::forget(const std::filesystem::path& folder)
{
    std::lock_guard lock(m_mutex);
    m_by_folder.erase(folder);
}

uint64_t ManifestCache::reads() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

ManifestCache& installed_manifests()
{
    // Created on the first call; the language makes that safe when several threads arrive at once.
    static ManifestCache cache;
    return cache;
}

std::vector<SharedAddon> list_addons() { return installed_manifests().list(); }

SharedAddon find_addon(std::string_view id) { return installed_manifests().find(id); }

const InstalledAddon* find_listed(const std::vector<SharedAddon>& addons, std::string_view id)
{
    auto found = first_with_id(addons, id);
    // The pointer is borrowed from the list and is valid only while something still holds that
    // addon.
    return found == addons.end() ? nullptr : found->get();
}

}  // namespace trv
