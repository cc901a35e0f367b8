/*
 * Installs an addon from an archive, a manifest file, a style sheet or a folder. The public
 * install functions take g_install_mutex; a staging folder is then made, and a helper works out
 * the folder name, builds the new addon in stage.built() and ends in finish. finish writes the
 * manifest, reads it back, swaps the folder into place and sets the enabled state, the last two
 * under g_installed_mutex. The two mutexes are taken in that order. A source refused before the
 * swap leaves the installed addon of that name as it was.
 */
#include "addons/install.hpp"

#include "addons/install_files.hpp"
#include "addons/lib/zip_reader.hpp"
#include "addons/manifest_cache.hpp"
#include "addons/staging.hpp"
#include "trv/fd.hpp"
#include "trv/files.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace trv {

namespace {

constexpr size_t k_max_copy_depth = 64;  // folder levels below the copied folder

// Two installs of the same folder name would interleave their swaps: one install at a time.
std::mutex g_install_mutex;

Result<AddonManifest> read_manifest_file(const std::filesystem::path& path)
{
    auto bytes = TRY(read_regular_file(path, k_max_manifest_bytes));
    auto manifest = read_addon_manifest(bytes);
    if (!manifest.ok())
        return make_error("addon.json: " + manifest.error());
    return manifest;
}

// The staging folder's label for an install named `name`: its folder name, else "addon".
std::string stage_label(std::string_view name)
{
    // The label names just the staging folder, so a name that gives none is no reason to refuse:
    // the installed name may still come from the manifest.
    auto label = addon_folder_name(name);
    return label.ok() ? *label : std::string("addon");
}

// From the switch-off before a swap to the enabling after it; see share_installed_addons.
std::shared_mutex g_installed_mutex;

// The new addon is whole in stage.built(): its manifest, with the folder name as id, is written there and
// read back with the listing's own limits (what the listing cannot read is not installed); then, under
// the lock readers share, the folder goes in and the caller's enabled state is set from that manifest.
Result<InstalledAddon> finish(StagingFolder& stage, AddonManifest manifest, const std::string& name, const InstallOptions& options)
{
    // The id is replaced by the folder name, so that the two agree for removal and for the enabled
    // state, which is set by this name.
    manifest.id = name;
    TRY_VOID(save_addon_manifest(stage.built(), manifest));
    auto staged = TRY(load_addon_manifest(stage.built()));
    const Enabling* enabling = options.enabling;
    bool enable = enabling && enabling->wanted(staged.manifest);
    // Held until the return, so is_enabled, set and enable run under it: if one of them called
    // share_installed_addons on this thread, it would wait for itself. `wanted` is asked before
    // the lock.
    std::unique_lock swapping(g_installed_mutex);
    bool switched = false;
    std::function<Result<void>()> switch_off;
    // Switching off is needed only when the old addon is enabled and the new one is not wanted so.
    // If the new one is wanted, no switch-off is passed to the swap.
    if (enabling && !enable && enabling->is_enabled(name)) {
        switch_off = [&] {
            // Set before the attempt, so a switch-off that fails is also undone when swap_in
            // reports an error.
            switched = true;
            return enabling->set(name, false);
        };
    }
    if (auto swapped = stage.swap_in(name, switch_off); !swapped.ok()) {
        if (switched)
            (void)enabling->set(name, true);
        return make_error(swapped.error());
    }
    // Forgotten after the swap and still under the lock: if it came earlier, a read in between
    // could put the old manifest back into the cache.
    installed_manifests().forget(addons_dir() / name);
    if (enable)
        (void)enabling->enable(staged.manifest);  // the caller keeps the outcome it needs
    return InstalledAddon { addons_dir() / name, std::move(staged.manifest) };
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
        // Whole parts are compared: "a..b.css" stays, while "img/../theme.css" is dropped even
        // though it leads back inside.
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
    // The target's parent is made for names such as "sounds/on.wav". If nothing is copied, the
    // target folder may not exist yet; save_addon_manifest creates it.
    for (const auto& file : files) {
        if (!is_regular(from / file))
            continue;
        std::error_code ec;
        std::filesystem::create_directories((to / file).parent_path(), ec);
        if (!ec)
            (void)copy_regular_file(from / file, to / file);
    }
}

// Identifies a folder whatever path or link led to it. Inode numbers repeat between file systems,
// hence the device.
struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> folder_id(const std::filesystem::path& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderId { info.st_dev, info.st_ino };
}

Result<void> refuse_depth(const std::filesystem::path& folder)
{
    // The 64 in the text is k_max_copy_depth and has to change with it.
    return make_error("папка вложена глубже 64 уровней: " + utf8_lossy(folder.string()));
}

// The path is a stack of open folders, not a record of visited ones: a folder linked from two
// places is copied twice, while a link back to a folder still being copied is left out.
struct CopyWalk {
    std::vector<FolderId> path;   // the folders being copied, outermost first
    std::optional<FolderId> skip;  // the staging folder: a source holding it would copy the copy
};

Result<void> copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, CopyWalk& walk)
{
    // The source itself is already on the path: the top counts as 1, a folder at 64 is copied and
    // one at 65 is refused.
    if (walk.path.size() > k_max_copy_depth)
        return refuse_depth(source);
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
        // stat follows links, so a link is treated as what it points to, and one that points
        // nowhere is skipped.
        struct stat info {};
        if (::stat(from.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            FolderId id { info.st_dev, info.st_ino };
            if (std::find(walk.path.begin(), walk.path.end(), id) != walk.path.end() || walk.skip == id)
                continue;
            walk.path.push_back(id);
            // The result is kept until the path is popped; returning at once on an error would
            // leave the folder on the path.
            auto copied = copy_tree(from, to, walk);
            walk.path.pop_back();
            TRY_VOID(copied);
        } else if (S_ISREG(info.st_mode)) {
            // One file that cannot be copied fails the whole copy. Sockets, pipes and devices
            // match neither branch and are left out.
            TRY_VOID(copy_regular_file(from, to));
        }
    }
    return {};
}

Result<void> copy_folder_unlocked(const std::filesystem::path& source, const std::filesystem::path& target)
{
    CopyWalk walk { .path = {}, .skip = folder_id(addons_staging_dir()) };
    if (auto id = folder_id(source))
        walk.path.push_back(*id);
    return copy_tree(source, target, walk);
}

// The copy's depth rule for an unpacked archive, which is renamed rather than copied: it holds only the
// folders and regular files the unpacking made. `depth` counts `folder` itself.
Result<void> check_depth(const std::filesystem::path& top, const std::filesystem::path& folder, size_t depth)
{
    if (depth > k_max_copy_depth)
        return refuse_depth(std::filesystem::relative(folder, top));
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    // An error ends the loop and is reported below, so a folder that could not be read to its end
    // does not pass.
    for (auto entry = std::filesystem::begin(entries); !ec && entry != std::filesystem::end(entries); entry.increment(ec)) {
        std::error_code kind_ec;
        if (entry->is_directory(kind_ec))
            TRY_VOID(check_depth(top, entry->path(), depth + 1));
    }
    if (ec)
        return make_error(system_error_text(ec.value()));
    return {};
}

Result<InstalledAddon> install_folder_unlocked(const std::filesystem::path& folder, StagingFolder& stage,
    const InstallOptions& options)
{
    if (!is_regular(folder / "addon.json"))
        return make_error("в папке нет addon.json");
    // Read before the copy, so a bad manifest or an id without a folder name is refused before
    // files are copied. finish later replaces the copied addon.json.
    auto manifest = TRY(read_manifest_file(folder / "addon.json"));
    auto name = TRY(addon_folder_name(manifest.id));
    TRY_VOID(copy_folder_unlocked(folder, stage.built()));
    return finish(stage, std::move(manifest), name, options);
}

Result<InstalledAddon> install_manifest_unlocked(const std::filesystem::path& manifest_path, StagingFolder& stage,
    const InstallOptions& options)
{
    auto manifest = TRY(read_manifest_file(manifest_path));
    auto name = TRY(addon_folder_name(manifest.id));
    // A bare "my.json" has no parent path and means the current folder; "themes/my.json" gives
    // "themes".
    std::filesystem::path source = manifest_path.has_parent_path() ? manifest_path.parent_path() : ".";
    copy_named_files(named_files(manifest), source, stage.built());
    return finish(stage, std::move(manifest), name, options);
}

Result<InstalledAddon> install_css_unlocked(const std::filesystem::path& css, std::string_view theme_name,
    StagingFolder& stage, const InstallOptions& options)
{
    auto name = TRY(addon_folder_name(theme_name));
    std::error_code ec;
    std::filesystem::create_directories(stage.built(), ec);
    if (ec)
        return make_error(system_error_text(ec.value()));
    TRY_VOID(copy_regular_file(css, stage.built() / "theme.css"));
    AddonManifest manifest;
    manifest.name = std::string(theme_name);
    manifest.version = "1.0.0";
    manifest.scope = "deck";
    manifest.deck.theme = "theme.css";
    return finish(stage, std::move(manifest), name, options);
}

bool looks_like_zip(std::string_view bytes)
{
    // The ZIP marks of an entry's header and of the end record, which comes first in an archive
    // without entries.
    return bytes.size() >= 4 && (bytes.starts_with(std::string_view("PK\x03\x04", 4)) || bytes.starts_with(std::string_view("PK\x05\x06", 4)));
}

Result<void> unpack_entry(const ZipArchive& archive, size_t index, const std::filesystem::path& work, uint64_t& total)
{
    TRY_VOID(archive.check(index));
    auto entry = TRY(archive.entry(index));
    // An entry with an unusable name is left out, and the rest of the archive is still unpacked.
    auto relative = entry.name_has_nul ? std::nullopt : zip_safe_path(entry.name);
    if (!relative)
        return {};
    auto target = work / *relative;
    std::error_code ec;
    if (entry.is_folder) {
        std::filesystem::create_directories(target, ec);
        return ec ? make_error(system_error_text(ec.value())) : Result<void> {};
    }
    // The sum stops at the maximum instead of wrapping: 5 + (UINT64_MAX - 2) would wrap to 2 and
    // pass the limit. `total` runs over the archive's entries, and the test comes before this
    // entry's file is created.
    total = entry.declared_size > UINT64_MAX - total ? UINT64_MAX : total + entry.declared_size;
    if (total > k_max_archive_unpacked)
        return make_error("архив распаковывается больше чем на 64 МБ");
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec)
        return make_error(system_error_text(ec.value()));
    auto out = TRY(create_file(target));
    TRY_VOID(archive.read(index, [&](std::string_view chunk) { return write_to_fd(out.get(), chunk); }));
    // A write error may show up only on closing, so the result of close counts too.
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
    // The order is the file system's, not the archive's.
    for (auto entry = std::filesystem::begin(entries); entry != std::filesystem::end(entries); entry.increment(ec)) {
        if (ec)
            break;
        if (is_regular(entry->path() / "addon.json"))
            return entry->path();
    }
    return std::nullopt;
}

Result<InstalledAddon> install_zip(std::string_view bytes, StagingFolder& stage, const InstallOptions& options)
{
    auto work = stage.path() / "unpack";
    if (::mkdir(work.c_str(), 0700) != 0)
        return make_error(system_error_text(errno));
    auto archive = ZipArchive::open(bytes);
    if (!archive.ok())
        return make_error("архив: " + archive.error());
    if (archive->entry_count() > k_max_archive_entries)
        return make_error("в архиве слишком много файлов");
    uint64_t total = 0;
    for (size_t i = 0; i < archive->entry_count(); ++i)
        TRY_VOID(unpack_entry(*archive, i, work, total));
    auto folder = find_unpacked_addon(work);
    if (!folder)
        return make_error("в архиве нет addon.json");
    auto manifest = TRY(read_manifest_file(*folder / "addon.json"));
    auto name = TRY(addon_folder_name(manifest.id));
    // Tested before the rename, since finish does not look at depth. Whatever lies beside a chosen
    // subfolder stays behind in `work`.
    TRY_VOID(check_depth(*folder, *folder, 1));
    // The unpacked folder is already a staged copy of its own: it becomes the new addon as it is.
    if (::rename(folder->c_str(), stage.built().c_str()) != 0)
        return make_error(system_error_text(errno));
    return finish(stage, std::move(manifest), name, options);
}

Result<InstalledAddon> install_bytes_unlocked(std::string_view name, std::string_view bytes, const InstallOptions& options)
{
    if (bytes.empty())
        return make_error("пустой файл");
    auto stage = TRY(StagingFolder::create(stage_label(name)));
    // Archives are recognised first because their bytes are seldom valid UTF-8 and would fail the
    // next test.
    if (looks_like_zip(bytes))
        return install_zip(bytes, stage, options);
    if (!is_valid_utf8(bytes))
        return make_error("файл не похож на аддон");
    // Text that starts with a brace after leading blanks is taken for a manifest, other text for a
    // style sheet. The bytes are stored untrimmed.
    if (trim(bytes).starts_with('{')) {
        // Alone in a folder of its own, so the files the manifest names can come from nowhere else.
        auto text = stage.path() / "text";
        if (::mkdir(text.c_str(), 0700) != 0)
            return make_error(system_error_text(errno));
        TRY_VOID(write_new_file(text / "addon.json", bytes));
        return install_manifest_unlocked(text / "addon.json", stage, options);
    }
    auto css = stage.path() / "theme.css";
    TRY_VOID(write_new_file(css, bytes));
    return install_css_unlocked(css, trim(name).empty() ? std::string_view("theme") : name, stage, options);
}

}  // namespace

Result<InstalledAddon> install_addon_archive(std::string_view name, std::string_view bytes, const InstallOptions& options)
{
    // std::mutex is not recursive: the install helpers named _unlocked expect it held, and the
    // public install functions must not call one another.
    std::lock_guard lock(g_install_mutex);
    return install_bytes_unlocked(name, bytes, options);
}

Result<InstalledAddon> install_addon_archive_file(std::string_view name, const std::filesystem::path& file,
    const InstallOptions& options)
{
    // Mapped before the lock, so a file that cannot be opened fails without waiting. The mapping
    // has to outlive the install, which reads from its bytes.
    auto mapped = TRY(MappedFile::open(file));
    std::lock_guard lock(g_install_mutex);
    return install_bytes_unlocked(name, mapped.bytes(), options);
}

Result<InstalledAddon> install_theme_css(const std::filesystem::path& css, std::string_view name, const InstallOptions& options)
{
    std::lock_guard lock(g_install_mutex);
    auto stage = TRY(StagingFolder::create(stage_label(name)));
    return install_css_unlocked(css, name, stage, options);
}

Result<InstalledAddon> install_manifest_file(const std::filesystem::path& manifest, const InstallOptions& options)
{
    std::lock_guard lock(g_install_mutex);
    auto stage = TRY(StagingFolder::create("addon"));
    return install_manifest_unlocked(manifest, stage, options);
}

Result<InstalledAddon> install_addon_folder(const std::filesystem::path& folder, const InstallOptions& options)
{
    std::lock_guard lock(g_install_mutex);
    auto stage = TRY(StagingFolder::create(stage_label(folder.filename().string())));
    return install_folder_unlocked(folder, stage, options);
}

// The caller holds the returned lock while it reads the addons, and a swap waits for it. An
// install started on the same thread meanwhile would block at its swap for good.
std::shared_lock<std::shared_mutex> share_installed_addons() { return std::shared_lock(g_installed_mutex); }

Result<void> copy_folder(const std::filesystem::path& source, const std::filesystem::path& target)
{
    // Takes no lock: the walk's state is local, and both paths are the caller's.
    return copy_folder_unlocked(source, target);
}

}  // namespace trv
