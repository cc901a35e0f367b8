// The addon installers: an archive, a manifest or a style sheet held in memory, a style sheet file, a
// manifest file with the files it names, or a whole folder. Each replaces the addon of the same folder
// name whole and returns the addon as read back. One install at a time (a process-wide mutex); any thread.
// Error texts are Russian only and go to the user unchanged.
#pragma once

#include "addons/folder.hpp"

#include <filesystem>
#include <string_view>

namespace trv {

constexpr size_t k_max_archive_entries = 4000;
constexpr uint64_t k_max_archive_unpacked = 64ull * 1024 * 1024;  // declared bytes of the file entries

// A ZIP (by its first four bytes), else UTF-8 text: a manifest when its first non-blank character is "{",
// otherwise a style sheet named `name` ("theme" when blank).
Result<InstalledAddon> install_addon_archive(std::string_view name, std::string_view bytes);
Result<InstalledAddon> install_theme_css(const std::filesystem::path& css, std::string_view name);
// Copies only the files the manifest names ("theme", "clock", the sounds) from beside it.
Result<InstalledAddon> install_manifest_file(const std::filesystem::path& manifest);
Result<InstalledAddon> install_addon_folder(const std::filesystem::path& folder);

// Copies a folder tree as real folders and files (links followed, other kinds skipped). A link back to a
// folder already being copied is skipped; a tree deeper than 64 levels is refused.
Result<void> copy_folder(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace trv
