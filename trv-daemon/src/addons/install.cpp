#include "addons/install.hpp"

#include "addons/install_files.hpp"
#include "trv/fd.hpp"
#include "trv/files.hpp"
#include "trv/text.hpp"
#include "trv/zip_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace trv {

namespace {

constexpr size_t k_manifest_limit = 16 * 1024 * 1024;  // bytes of an "addon.json" to install
constexpr size_t k_max_copy_depth = 64;                // folder levels below the copied folder

// Two installs of the same folder name would interleave their removals and copies.
std::mutex g_install_mutex;

Result<AddonManifest> read_manifest_file(const std::filesystem::path& path)
{
    auto bytes = TRY(read_regular_file(path, k_manifest_limit));
    auto manifest = read_addon_manifest(bytes);
    if (!manifest.ok())
        return make_error("addon.json: " + manifest.error());
    return manifest;
}

Result<InstalledAddon> finish(const std::filesystem::path& target, AddonManifest manifest, const std::string& folder_name)
{
    manifest.id = folder_name;
    TRY_VOID(save_addon_manifest(target, manifest));
    return load_addon_manifest(target);
}

// The files a manifest names, relative to its folder; absolute names and names with ".." are dropped.
std::vector<std::filesystem::path> named_files(const AddonManifest& manifest)
{
    std::vector<std::string> names;
    if (!manifest.deck.theme.empty())
        names.push_back(manifest.deck.theme);
    if (!manifest.deck.clock.empty())
        names.push_back(manifest.deck.clock);
    for (const auto& [key, sound] : manifest.deck.sounds)
        names.push_back(sound);
    std::vector<std::filesystem::path> files;
    for (const auto& name : names) {
        std::filesystem::path path(name);
        bool climbs = std::any_of(path.begin(), path.end(), [](const auto& part) { return part == ".."; });
        if (!path.empty() && path.is_relative() && !climbs)
            files.push_back(path);
    }
    return files;
}

// Copies the named files that are regular files; anything missing or failing is left out.
void copy_named_files(const std::vector<std::filesystem::path>& files, const std::filesystem::path& from,
    const std::filesystem::path& to)
{
    for (const auto& file : files) {
        if (!is_regular(from / file))
            continue;
        std::error_code ec;
        std::filesystem::create_directories((to / file).parent_path(), ec);
        if (!ec)
            (void)copy_regular_file(from / file, to / file);
    }
}

struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId&) const = default;
};

Result<void> copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, std::vector<FolderId>& path)
{
    if (path.size() > k_max_copy_depth)
        return make_error("папка вложена глубже 64 уровней: " + utf8_lossy(source.string()));
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    if (ec)
        return make_error(system_error_text(ec.value()));
    std::filesystem::directory_iterator entries(source, ec);
    if (ec)
        return make_error(system_error_text(ec.value()));
    for (auto entry = std::filesystem::begin(entries); entry != std::filesystem::end(entries); entry.increment(ec)) {
        if (ec)
            break;
        auto from = source / entry->path().filename();
        auto to = target / entry->path().filename();
        struct stat info {};
        if (::stat(from.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            FolderId id { info.st_dev, info.st_ino };
            if (std::find(path.begin(), path.end(), id) != path.end())
                continue;
            path.push_back(id);
            auto copied = copy_tree(from, to, path);
            path.pop_back();
            TRY_VOID(copied);
        } else if (S_ISREG(info.st_mode)) {
            TRY_VOID(copy_regular_file(from, to));
        }
    }
    return {};
}

Result<void> copy_folder_unlocked(const std::filesystem::path& source, const std::filesystem::path& target)
{
    std::vector<FolderId> path;
    struct stat info {};
    if (::stat(source.c_str(), &info) == 0)
        path.push_back({ info.st_dev, info.st_ino });
    return copy_tree(source, target, path);
}

Result<InstalledAddon> install_folder_unlocked(const std::filesystem::path& folder)
{
    if (!is_regular(folder / "addon.json"))
        return make_error("в папке нет addon.json");
    auto manifest = TRY(read_manifest_file(folder / "addon.json"));
    auto name = TRY(addon_folder_name(manifest.id));
    auto target = addons_dir() / name;
    // A source inside the target (or holding it) would be removed or copied into itself: copy it aside first.
    std::optional<TempFolder> staged;
    std::filesystem::path source = folder;
    if (paths_overlap(folder, target)) {
        staged.emplace(TRY(TempFolder::create("-" + name)));
        source = staged->path() / "source";
        TRY_VOID(copy_folder_unlocked(folder, source));
    }
    TRY_VOID(replace_folder(target));
    TRY_VOID(copy_folder_unlocked(source, target));
    return finish(target, std::move(manifest), name);
}

Result<InstalledAddon> install_manifest_unlocked(const std::filesystem::path& manifest_path)
{
    auto manifest = TRY(read_manifest_file(manifest_path));
    auto name = TRY(addon_folder_name(manifest.id));
    auto target = addons_dir() / name;
    std::filesystem::path source = manifest_path.has_parent_path() ? manifest_path.parent_path() : ".";
    auto files = named_files(manifest);
    std::optional<TempFolder> staged;
    if (paths_overlap(source, target)) {
        staged.emplace(TRY(TempFolder::create("-" + name)));
        copy_named_files(files, source, staged->path());
        source = staged->path();
    }
    TRY_VOID(replace_folder(target));
    copy_named_files(files, source, target);
    return finish(target, std::move(manifest), name);
}

Result<InstalledAddon> install_css_unlocked(const std::filesystem::path& css, std::string_view theme_name)
{
    auto name = TRY(addon_folder_name(theme_name));
    auto target = addons_dir() / name;
    std::optional<TempFolder> staged;
    std::filesystem::path source = css;
    if (paths_overlap(css, target)) {
        staged.emplace(TRY(TempFolder::create("-" + name)));
        source = staged->path() / "theme.css";
        TRY_VOID(copy_regular_file(css, source));
    }
    TRY_VOID(replace_folder(target));
    TRY_VOID(copy_regular_file(source, target / "theme.css"));
    AddonManifest manifest;
    manifest.name = std::string(theme_name);
    manifest.version = "1.0.0";
    manifest.scope = "deck";
    manifest.deck.theme = "theme.css";
    return finish(target, std::move(manifest), name);
}

bool looks_like_zip(std::string_view bytes)
{
    return bytes.size() >= 4 && (bytes.starts_with(std::string_view("PK\x03\x04", 4)) || bytes.starts_with(std::string_view("PK\x05\x06", 4)));
}

Result<void> unpack_entry(const ZipArchive& archive, size_t index, const std::filesystem::path& work, uint64_t& total)
{
    TRY_VOID(archive.check(index));
    auto entry = TRY(archive.entry(index));
    auto relative = entry.name_has_nul ? std::nullopt : zip_safe_path(entry.name);
    if (!relative)
        return {};
    auto target = work / *relative;
    std::error_code ec;
    if (entry.is_folder) {
        std::filesystem::create_directories(target, ec);
        return ec ? make_error(system_error_text(ec.value())) : Result<void> {};
    }
    total = entry.declared_size > UINT64_MAX - total ? UINT64_MAX : total + entry.declared_size;
    if (total > k_max_archive_unpacked)
        return make_error("архив распаковывается больше чем на 64 МБ");
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec)
        return make_error(system_error_text(ec.value()));
    auto out = TRY(create_file(target));
    TRY_VOID(archive.read(index, [&](std::string_view chunk) { return write_to_fd(out.get(), chunk); }));
    if (!out.close())
        return make_error(system_error_text(errno));
    return {};
}

// The addon folder of an unpacked archive: its top, else the first top-level folder with "addon.json".
std::optional<std::filesystem::path> find_unpacked_addon(const std::filesystem::path& work)
{
    if (is_regular(work / "addon.json"))
        return work;
    std::error_code ec;
    std::filesystem::directory_iterator entries(work, ec);
    if (ec)
        return std::nullopt;
    for (auto entry = std::filesystem::begin(entries); entry != std::filesystem::end(entries); entry.increment(ec)) {
        if (ec)
            break;
        if (is_regular(entry->path() / "addon.json"))
            return entry->path();
    }
    return std::nullopt;
}

Result<InstalledAddon> install_zip(std::string_view name, std::string_view bytes)
{
    auto label = addon_folder_name(name);
    auto work = TRY(TempFolder::create("-" + (label.ok() ? *label : std::string("addon"))));
    auto archive = ZipArchive::open(bytes);
    if (!archive.ok())
        return make_error("архив: " + archive.error());
    if (archive->entry_count() > k_max_archive_entries)
        return make_error("в архиве слишком много файлов");
    uint64_t total = 0;
    for (size_t i = 0; i < archive->entry_count(); ++i)
        TRY_VOID(unpack_entry(*archive, i, work.path(), total));
    auto folder = find_unpacked_addon(work.path());
    if (!folder)
        return make_error("в архиве нет addon.json");
    return install_folder_unlocked(*folder);
}

}  // namespace

Result<InstalledAddon> install_addon_archive(std::string_view name, std::string_view bytes)
{
    std::lock_guard lock(g_install_mutex);
    if (bytes.empty())
        return make_error("пустой файл");
    if (looks_like_zip(bytes))
        return install_zip(name, bytes);
    if (!is_valid_utf8(bytes))
        return make_error("файл не похож на аддон");
    if (trim(bytes).starts_with('{')) {
        // Alone in a private folder, so the files the manifest names can never come from the shared temp folder.
        auto folder = TRY(TempFolder::create(""));
        TRY_VOID(write_new_file(folder.path() / "addon.json", bytes));
        return install_manifest_unlocked(folder.path() / "addon.json");
    }
    auto css = TRY(TempFile::create(".css", bytes));
    return install_css_unlocked(css.path(), trim(name).empty() ? std::string_view("theme") : name);
}

Result<InstalledAddon> install_theme_css(const std::filesystem::path& css, std::string_view name)
{
    std::lock_guard lock(g_install_mutex);
    return install_css_unlocked(css, name);
}

Result<InstalledAddon> install_manifest_file(const std::filesystem::path& manifest)
{
    std::lock_guard lock(g_install_mutex);
    return install_manifest_unlocked(manifest);
}

Result<InstalledAddon> install_addon_folder(const std::filesystem::path& folder)
{
    std::lock_guard lock(g_install_mutex);
    return install_folder_unlocked(folder);
}

Result<void> copy_folder(const std::filesystem::path& source, const std::filesystem::path& target)
{
    return copy_folder_unlocked(source, target);
}

}  // namespace trv
