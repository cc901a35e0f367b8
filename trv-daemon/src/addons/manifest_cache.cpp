#include "addons/manifest_cache.hpp"

#include <sys/stat.h>

namespace trv {

namespace {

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

}  // namespace

void ManifestCache::refresh()
{
    std::map<std::filesystem::path, Kept> seen;
    m_listed = list_addons_with([&](const std::filesystem::path& folder) -> std::optional<AddonManifest> {
        auto stamp = stamp_of(folder / "addon.json");
        if (!stamp)
            return std::nullopt;
        auto kept = m_by_folder.find(folder);
        if (kept != m_by_folder.end() && kept->second.stamp == *stamp) {
            seen.emplace(folder, kept->second);
            return kept->second.manifest;
        }
        ++m_reads;
        auto manifest = read_manifest_in(folder);
        // A file that does not parse is read again at the next refresh: it may be half written.
        if (manifest)
            seen.emplace(folder, Kept { *stamp, *manifest });
        return manifest;
    });
    m_by_folder = std::move(seen);
}

const InstalledAddon* ManifestCache::find(std::string_view id) const
{
    for (const InstalledAddon& addon : m_listed) {
        if (addon.manifest.id == id)
            return &addon;
    }
    return nullptr;
}

}  // namespace trv
