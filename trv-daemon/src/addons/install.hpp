// The addon installers: an archive, a manifest or a style sheet held in memory or in a file, a style sheet
// file, a manifest file with the files it names, or a whole folder. Each builds the new addon whole in a
// folder of the staging folder (addons/staging.hpp), reads its manifest back as the listing reads it, and
// only then renames it into the place of the addon of the same folder name, whose old folder is removed
// after. A failure at any step leaves that addon as it was. One install at a time (a process-wide mutex);
// any thread. Error texts are Russian only and go to the user unchanged.
#pragma once

#include "addons/folder.hpp"

#include <filesystem>
#include <functional>
#include <shared_mutex>
#include <string_view>

namespace trv {

constexpr size_t k_max_archive_entries = 4000;
constexpr uint64_t k_max_archive_unpacked = 64ull * 1024 * 1024;  // declared bytes of the file entries

// What an install does with the addon's enabled state. It is decided and written under the installers'
// lock, in the same critical section as the swap and from the manifest swapped in, so two installs of one
// id can never leave enabled what the other decided to leave off. The list lives in the caller's
// configuration.
struct Enabling {
    // Whether the addon installed is to be enabled. One that is not and is enabled now is switched off
    // before its manifest goes in, and on again when the swap fails, or at the next start when a kill came
    // before the new folder went in.
    std::function<bool(const AddonManifest&)> wanted;
    std::function<bool(const std::string& id)> is_enabled;
    // Sets the id's enabled state and saves the configuration.
    std::function<Result<void>(const std::string& id, bool enabled)> set;
    // Enables the addon swapped in, with the defaults of its settings, and saves the configuration.
    std::function<Result<void>(const AddonManifest&)> enable;
};

struct InstallOptions {
    // None: the configuration is left alone.
    const Enabling* enabling = nullptr;
};

// Installs hold this exclusively from the switch-off before a swap to the enabling after it; a reader that
// needs an addon's manifest and its enabled state to agree (the action runner) holds it shared.
std::shared_lock<std::shared_mutex> share_installed_addons();

// A ZIP (by its first four bytes), else UTF-8 text: a manifest when its first non-blank character is "{",
// otherwise a style sheet named `name` ("theme" when blank).
Result<InstalledAddon> install_addon_archive(std::string_view name, std::string_view bytes, const InstallOptions& options = {});
// The same for the bytes of a file (a finished download), mapped rather than read into memory.
Result<InstalledAddon> install_addon_archive_file(std::string_view name, const std::filesystem::path& file,
    const InstallOptions& options);
Result<InstalledAddon> install_theme_css(const std::filesystem::path& css, std::string_view name, const InstallOptions& options = {});
// Copies only the files the manifest names ("theme", "clock", the sounds) from beside it.
Result<InstalledAddon> install_manifest_file(const std::filesystem::path& manifest, const InstallOptions& options = {});
Result<InstalledAddon> install_addon_folder(const std::filesystem::path& folder, const InstallOptions& options = {});

// Copies a folder tree as real folders and files (links followed, other kinds skipped). A link back to a
// folder already being copied is skipped, and so is the staging folder; a tree deeper than 64 levels is
// refused.
Result<void> copy_folder(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace trv
