// Installing from a link: the download (GET, 30 s, at most 32 MiB, only a 200 reply is read), the
// SHA-256 check of a store entry, and the archive install. Holds no state and no lock; any thread.
#pragma once

#include "trv/digest.hpp"

#include "addons/folder.hpp"
#include "trv/store_catalog.hpp"

#include <string>
#include <string_view>

namespace trv {

constexpr uint64_t k_max_addon_download = 32ull * 1024 * 1024;

// The body of a 200 reply. Errors: link + ": " + the client's text, or link + ": HTTP " + status.
Result<std::string> fetch_addon_bytes(std::string_view link);

// Downloads entry.url, checks entry.sha256 when given (hex, either case), installs the archive.
Result<InstalledAddon> install_from_store(const CatalogEntry& entry);

}  // namespace trv
