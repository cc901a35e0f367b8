/*
 * Resolves Icon values to image files. The constructor collects the theme folders that exist, in
 * order of preference, and find then tries a name with each extension in those folders before
 * turning to the pixmap folders. The order of both lists decides which image wins.
 */
#include "apps/apps.hpp"
#include "apps/folders.hpp"

#include "apps/lib/desktop_entry.hpp"
#include "trv/paths.hpp"

#include <array>
#include <sys/stat.h>

namespace trv {

namespace {

constexpr std::array<std::string_view, 3> k_themes = { "hicolor", "Adwaita", "breeze" };
// Searched in this order; 512x512 comes fifth, after the mid sizes, on purpose.
constexpr std::array<std::string_view, 7> k_sizes = { "128x128", "256x256", "96x96", "64x64", "512x512", "48x48", "32x32" };
constexpr std::array<std::string_view, 3> k_extensions = { ".png", ".jpg", ".webp" };

// stat follows symbolic links, so a link to an image counts and a dangling one does not.
bool regular_file_exists(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool folder_exists(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::filesystem::path> icon_bases()
{
    std::vector<std::filesystem::path> bases;
    auto data = data_home();
    if (data)
        bases.push_back(*data / "icons");
    if (auto home = home_dir())
        bases.push_back(*home / ".local/share/flatpak/exports/share/icons");
    bases.emplace_back("/var/lib/flatpak/exports/share/icons");
    for (const auto& dir : data_dirs())
        bases.push_back(dir / "icons");
    return bases;
}

// Folders are the outer loop: a ".webp" in an earlier folder wins over a ".png" in a later one.
std::optional<std::filesystem::path> first_image(const std::vector<std::filesystem::path>& folders, const std::string& name)
{
    for (const auto& folder : folders) {
        for (auto extension : k_extensions) {
            auto candidate = folder / (name + std::string(extension));
            if (regular_file_exists(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

IconFinder::IconFinder()
{
    // Base outranks theme and theme outranks size, so hicolor at 32x32 comes before Adwaita at
    // 128x128 in the same base. Each base costs 3 × 7 = 21 probes, made here once.
    for (const auto& base : icon_bases()) {
        for (auto theme : k_themes) {
            for (auto size : k_sizes) {
                auto folder = base / theme / size / "apps";
                if (folder_exists(folder))
                    m_theme_folders.push_back(std::move(folder));
            }
        }
    }
    m_pixmap_folders.emplace_back("/usr/share/pixmaps");
    if (auto data = data_home())
        m_pixmap_folders.push_back(*data / "pixmaps");
}

std::optional<std::filesystem::path> IconFinder::find(std::string_view icon_value) const
{
    auto reference = parse_icon_value(icon_value);
    switch (reference.kind) {
    case IconReference::Kind::None: return std::nullopt;
    // An absolute path is returned without looking at the disk; only names are checked for an
    // existing file.
    case IconReference::Kind::Path: return std::filesystem::path(reference.text);
    case IconReference::Kind::Name: break;
    }
    if (auto found = first_image(m_theme_folders, reference.text))
        return found;
    return first_image(m_pixmap_folders, reference.text);
}

}  // namespace trv
