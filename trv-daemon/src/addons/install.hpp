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
#include <string_view>

namespace trv {

constexpr size_t k_max_archive_entries = 4000;
constexpr uint64_t k_max_archive_unpacked = 64ull * 1024 * 1024;  // declared bytes of the file entries

// A decision on the enabled list that an install takes before its swap, from the manifest that is about to
// be installed; the list lives in the caller's configuration.
struct SwitchOff {
    // Whether that addon, now enabled, must be off once installed.
    std::function<bool(const AddonManifest&)> wanted;
    // Sets the id's enabled state and saves the configuration.
    std::function<Result<void>(const std::string& id, bool enabled)> set;
};

struct InstallOptions {
    // When given and wanted, the addon is switched off before the swap and switched on again when the swap
    // fails, or at the next start when a kill came before it.
    const SwitchOff* switch_off = nullptr;
};

// A ZIP (by its first four bytes), else UTF-8 text: a manifest when its first non-blank character is "{",
// otherwise a style sheet named `name` ("theme" when blank).
Result<InstalledAddon> install_addon_archive(std::string_view name, std::string_view bytes);
// The same for the bytes of a file (a finished download), mapped rather than read into memory.
Result<InstalledAddon> install_addon_archive_file(std::string_view name, const std::filesystem::path& file,
    const InstallOptions& options);
Result<InstalledAddon> install_theme_css(const std::filesystem::path& css, std::string_view name);
// Copies only the files the manifest names ("theme", "clock", the sounds) from beside it.
Result<InstalledAddon> install_manifest_file(const std::filesystem::path& manifest);
Result<InstalledAddon> install_addon_folder(const std::filesystem::path& folder);

// Copies a folder tree as real folders and files (links followed, other kinds skipped). A link back to a
// folder already being copied is skipped, and so is the staging folder; a tree deeper than 64 levels is
// refused.
Result<void> copy_folder(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace trv
