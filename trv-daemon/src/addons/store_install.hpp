// Installing from a link: the download (GET, 30 s, at most 32 MiB, only a 200 reply is read) streamed into
// a file of the staging folder, the SHA-256 check of a store entry, and the archive install. The API route
// holds one of two download slots for its whole install; a third download is refused at once. Any thread.
#pragma once

#include "addons/folder.hpp"
#include "addons/install.hpp"
#include "addons/lib/store_catalog.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace trv {

constexpr uint64_t k_max_addon_download = 32ull * 1024 * 1024;
constexpr std::ptrdiff_t k_addon_download_slots = 2;

// One of the downloads the API may run at once; free again when dropped.
class DownloadSlot {
public:
    // Nothing when every slot is taken.
    static std::optional<DownloadSlot> take();
    DownloadSlot(DownloadSlot&& other) noexcept : m_held(other.m_held) { other.m_held = false; }
    DownloadSlot& operator=(DownloadSlot&&) = delete;
    DownloadSlot(const DownloadSlot&) = delete;
    ~DownloadSlot();

private:
    DownloadSlot() = default;
    bool m_held = true;
};

// Writes the body of a 200 reply into `file` (created anew). Errors: link + ": " + the client's text, or
// link + ": HTTP " + status.
Result<void> fetch_addon_file(std::string_view link, const std::filesystem::path& file);

// Downloads `link` into a staging folder and installs it; `expected_sha256` (trimmed, either case) is
// checked first when not blank.
Result<InstalledAddon> install_from_link(std::string_view link, std::string_view expected_sha256, const InstallOptions& options);

// Downloads entry.url, checks entry.sha256 when given (hex, either case), installs the archive.
Result<InstalledAddon> install_from_store(const CatalogEntry& entry);

}  // namespace trv
