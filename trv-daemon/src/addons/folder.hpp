// The addons folder, config_dir()/"addons": one folder per addon with its "addon.json". Manifests are
// replaced through a side file and a rename, so a listing never reads a cut file. The installed addons
// are read through the process's manifest cache (addons/manifest_cache.hpp); any thread may call these.
#pragma once

#include "addons/lib/addon_manifest.hpp"
#include "trv/json_writer.hpp"
#include "trv/result.hpp"
#include "addons/status_record.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct InstalledAddon {
    std::filesystem::path dir;  // the addons folder joined with the entry's name, or the folder loaded
    AddonManifest manifest;
};

// The largest "addon.json" that listing, loading and installing read; a longer file is not an addon.
constexpr size_t k_max_manifest_bytes = 16 * 1024 * 1024;

std::filesystem::path addons_dir();

// Installed addons are shared, never copied: a manifest may hold megabytes.
using SharedAddon = std::shared_ptr<const InstalledAddon>;

// Every folder (or link to one) of the addons folder whose manifest `load` gives (none: the folder is
// skipped), stably sorted by lower-cased name. An unreadable addons folder: none.
using ManifestLoader = std::function<SharedAddon(const std::filesystem::path& folder)>;
std::vector<SharedAddon> list_addons_with(const ManifestLoader& load);
// The addon of `folder` when its "addon.json" is a readable regular file that parses; a blank id becomes
// the folder's name.
SharedAddon read_listed_addon(const std::filesystem::path& folder);

// Errors: the system's text with " (os error N)", or "addon.json: " and the reader's text.
Result<InstalledAddon> load_addon_manifest(const std::filesystem::path& folder);
// Creates the folder with its parents and replaces its "addon.json" (mode 0666 before the umask): pretty
// text, or compact when the pretty one would be longer than the readers take; refused when even that is.
Result<void> save_addon_manifest(const std::filesystem::path& folder, const AddonManifest& manifest);
// Writes addons/example/addon.json; returns the folder.
Result<std::filesystem::path> write_example_addon();
// Deletes addons/<folder name of the id> with its content; when that name is a link, only the link goes.
// Nothing there is no error; an id without a folder name is.
Result<void> remove_addon_folder(std::string_view id);

// The status record of one addon; it is enabled when its id is exactly one of `enabled_ids`.
AddonSummary summarize_addon(const AddonManifest& manifest, const std::vector<std::string>& enabled_ids);

}  // namespace trv
