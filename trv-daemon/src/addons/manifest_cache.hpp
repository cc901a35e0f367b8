// A listing of the installed addons that keeps each manifest with the identity of its "addon.json"
// (device, inode, size, change and modification times): a refresh lists the addons folder again but
// reads and parses only the files that changed, so a page can look manifests up every frame.
// Owned by one thread (the window's); not locked.
#pragma once

#include "addons/folder.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

namespace trv {

struct ManifestStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t changed_ns = 0;
    int64_t modified_ns = 0;
    bool operator==(const ManifestStamp&) const = default;
};

class ManifestCache {
public:
    // Lists the addons folder as list_addons does, reusing every manifest whose file is unchanged.
    void refresh();
    // The first listed addon whose id equals `id` byte for byte (find_addon's answer), or null.
    const InstalledAddon* find(std::string_view id) const;
    const std::vector<InstalledAddon>& addons() const { return m_listed; }
    // Manifest files read and parsed since the cache was made.
    uint64_t reads() const { return m_reads; }

private:
    struct Kept {
        ManifestStamp stamp;
        AddonManifest manifest;
    };
    std::map<std::filesystem::path, Kept> m_by_folder;
    std::vector<InstalledAddon> m_listed;
    uint64_t m_reads = 0;
};

}  // namespace trv
