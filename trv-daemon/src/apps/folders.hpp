// The folders the application catalogue reads, taken from the environment at each call: the user's data
// home first, then XDG_DATA_DIRS in order. Stateless; any thread.
#pragma once

#include <filesystem>
#include <vector>

namespace trv {

// The data home's "applications", then each XDG_DATA_DIRS entry's "applications".
std::vector<std::filesystem::path> application_folders();
// The XDG_DATA_DIRS entries that are not blank, as written ("/usr/local/share:/usr/share" when unset
// or not UTF-8).
std::vector<std::filesystem::path> data_dirs();

}  // namespace trv
