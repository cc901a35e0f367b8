/*
 * Builds the folder lists by splitting XDG_DATA_DIRS at its colons and placing the data home ahead
 * of the result, an order that lets the user's own entries win an id.
 */
#include "apps/folders.hpp"

#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <cstdlib>
#include <string_view>

namespace trv {

std::vector<std::filesystem::path> data_dirs()
{
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::string_view list = value && is_valid_utf8(value) ? std::string_view(value) : "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> folders;
    // The last entry has no colon, so it is added before returning: "/a::/b" gives "/a" and "/b".
    while (true) {
        size_t colon = list.find(':');
        std::string_view entry = list.substr(0, colon);
        if (!trim(entry).empty())
            folders.emplace_back(entry);
        if (colon == std::string_view::npos)
            return folders;
        list.remove_prefix(colon + 1);
    }
}

std::vector<std::filesystem::path> application_folders()
{
    std::vector<std::filesystem::path> folders;
    if (auto home = data_home())
        folders.push_back(*home / "applications");
    for (const auto& dir : data_dirs())
        folders.push_back(dir / "applications");
    return folders;
}

}  // namespace trv
