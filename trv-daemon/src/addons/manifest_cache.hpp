// The installed addons' manifests, each kept with the identity of its "addon.json" (device, inode, size,
// change and modification times): a listing reads the addons folder again but reads and parses only the
// files whose identity changed, and hands the manifests out shared, never copied. One cache serves the
// process and is its only reader of installed manifests: the status, the action runner, remote commands
// and the window. Any thread; listings take the cache's lock, one at a time.
#pragma once

#include "addons/folder.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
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
    // The addons folder listed as list_addons_with does, reusing every manifest whose file is unchanged. A
    // file that cannot be read or does not parse is kept as such until it changes.
    std::vector<SharedAddon> list();
    // The first listed addon whose id equals `id` byte for byte, or null.
    SharedAddon find(std::string_view id);
    // The next listing reads the manifest of `folder` again, whatever its identity: an install that put a
    // new folder there must not depend on the file system's clock to be seen.
    void forget(const std::filesystem::path& folder);
    // Manifest files read and parsed since the cache was made.
    uint64_t reads() const;

private:
    struct Kept {
        ManifestStamp stamp;
        SharedAddon addon;  // null: the file is no addon
    };
    mutable std::mutex m_mutex;
    std::map<std::filesystem::path, Kept> m_by_folder;
    uint64_t m_reads = 0;
};

// The process's cache.
ManifestCache& installed_manifests();

// The installed addons, as the process's cache lists them.
std::vector<SharedAddon> list_addons();
// The first listed addon whose id equals `id` byte for byte, or null.
SharedAddon find_addon(std::string_view id);
// The same lookup in a listing already taken.
const InstalledAddon* find_listed(const std::vector<SharedAddon>& addons, std::string_view id);

}  // namespace trv
