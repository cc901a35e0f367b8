/*
 * Manages the addons folder on disk: lists and loads manifests, saves them, writes the example
 * addon, deletes an addon and makes the status records. list_addons_with walks the folder and
 * leaves the reading to the loader it is given; read_listed_addon has the shape of such a loader
 * and turns a failure into null, while load_addon_manifest reports why it failed. Reading and
 * saving share one size limit, so a saved manifest is not too long to be read again. Nothing is
 * remembered between calls, and no lock is taken here.
 */
#include "addons/folder.hpp"

#include "addons/install_files.hpp"

#include "trv/files.hpp"
#include "trv/json_list.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <algorithm>

#ifndef TRV_SOURCE_PAGE
#error "TRV_SOURCE_PAGE: the build names the project's source page"
#endif

namespace trv {

namespace {

AddonManifest example_manifest()
{
    AddonManifest manifest;
    // Has to match the folder name in write_example_addon, since remove_addon_folder finds the
    // folder from the id.
    manifest.id = "example";
    manifest.name = "Example addon";
    manifest.version = "1.0.0";
    manifest.author = "you";
    manifest.description = "Tiles, a theme and a daemon action in one file.";
    manifest.scope = "both";
    manifest.deck.tiles.push_back({ .title = "Open the site",
        .subtitle = "a deck-side tile",
        .icon = "\uE8B6",
        .accent = "#3fd2ff",
        .action = { Action::Url { TRV_SOURCE_PAGE } } });
    manifest.daemon.actions.push_back({ .id = "notify",
        .label = "Send a test notification",
        .description = "runs on the computer",
        .confirm = false,
        .action = { Action::Shell { "notify-send torvaline 'hello from an addon, {name}'" } } });
    // Supplies {name} in the command above: with the default value the notification reads "hello
    // from an addon, deck".
    manifest.settings.push_back({ .key = "name", .label = "Your name", .kind = "text", .default_value = "deck" });
    return manifest;
}

Result<void> create_folders(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return make_error(system_error_text(ec.value()));
    return {};
}

}  // namespace

std::filesystem::path addons_dir() { return config_dir() / "addons"; }

std::vector<SharedAddon> list_addons_with(const ManifestLoader& load)
{
    std::vector<SharedAddon> addons;
    auto folder = addons_dir();
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec)
        return addons;
    for (auto entry = std::filesystem::begin(entries); entry != std::filesystem::end(entries); entry.increment(ec)) {
        if (ec)
            break;
        // Joined anew from the addons folder, which gives the same path that the installer passes
        // when it tells the manifest cache to forget an addon.
        auto path = folder / entry->path().filename();
        std::error_code status_ec;
        if (!std::filesystem::is_directory(path, status_ec))
            continue;
        if (auto addon = load(path))
            addons.push_back(std::move(addon));
    }
    std::vector<std::pair<std::string, size_t>> keys;
    // The pointers can be followed without a test, because a null from `load` was not stored. The
    // sort then moves pointers, not manifests.
    for (size_t i = 0; i < addons.size(); ++i)
        keys.emplace_back(unicode_lower(addons[i]->manifest.name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SharedAddon> sorted;
    sorted.reserve(addons.size());
    for (const auto& [key, index] : keys)
        sorted.push_back(std::move(addons[index]));
    return sorted;
}

// Errors become null, so one broken addon drops out of a listing without spoiling the rest.
SharedAddon read_listed_addon(const std::filesystem::path& folder)
{
    auto bytes = read_regular_file(folder / "addon.json", k_max_manifest_bytes);
    if (!bytes.ok())
        return nullptr;
    auto manifest = read_addon_manifest(*bytes);
    if (!manifest.ok())
        return nullptr;
    if (trim(manifest->id).empty()) {
        std::string folder_name = folder.filename().string();
        manifest->id = is_valid_utf8(folder_name) ? folder_name : std::string("addon");
    }
    // Const and shared: readers on several threads can hold the same manifest, and none of them
    // can change it through this pointer.
    return std::make_shared<const InstalledAddon>(InstalledAddon { folder, std::move(*manifest) });
}

Result<InstalledAddon> load_addon_manifest(const std::filesystem::path& folder)
{
    // Unlike in read_listed_addon, a blank id stays blank here and the error text is kept for the
    // caller.
    auto bytes = TRY(read_regular_file(folder / "addon.json", k_max_manifest_bytes));
    auto manifest = read_addon_manifest(bytes);
    if (!manifest.ok())
        return make_error("addon.json: " + manifest.error());
    return InstalledAddon { folder, std::move(*manifest) };
}

Result<void> save_addon_manifest(const std::filesystem::path& folder, const AddonManifest& manifest)
{
    // Writing pretty text adds a line and an indent per value: a manifest read within the limit may leave it.
    std::string text = write_addon_manifest(manifest);
    // The limit is 16777216 bytes, and a text of just that length passes. Both tests come before
    // the folder is created, so a refusal leaves the disk untouched.
    if (text.size() > k_max_manifest_bytes)
        text = write_addon_manifest(manifest, ManifestLayout::Compact);
    if (text.size() > k_max_manifest_bytes)
        return make_error("addon.json больше 16 МБ");
    TRY_VOID(create_folders(folder));
    return replace_file_atomically(folder / "addon.json", text);
}

Result<std::filesystem::path> write_example_addon()
{
    auto folder = addons_dir() / "example";
    (void)create_folders(folder);  // a failure shows in the write below
    TRY_VOID(replace_file_atomically(folder / "addon.json", write_addon_manifest(example_manifest())));
    return folder;
}

Result<void> remove_addon_folder(std::string_view id)
{
    // An id that gives no folder name fails before a path is built from it.
    auto name = TRY(addon_folder_name(id));
    auto target = addons_dir() / name;
    std::error_code ec;
    auto kind = std::filesystem::symlink_status(target, ec).type();
    // Tested before ec, because a missing path may be reported through ec as well and would then
    // turn into an error. symlink_status looks at the link itself, so a link whose target is gone
    // is still found and removed.
    if (kind == std::filesystem::file_type::not_found)
        return {};
    if (ec)
        return make_error(system_error_text(ec.value()));
    // remove_all never descends through a link given as its argument: a linked addon loses the link and
    // the folder it points at stays whole.
    if (kind == std::filesystem::file_type::symlink)
        std::filesystem::remove(target, ec);
    else if (kind == std::filesystem::file_type::directory)
        std::filesystem::remove_all(target, ec);
    else
        return {};
    if (ec)
        return make_error(system_error_text(ec.value()));
    return {};
}

AddonSummary summarize_addon(const AddonManifest& manifest, const std::vector<std::string>& enabled_ids)
{
    AddonSummary summary {
        .id = manifest.id,
        .name = manifest.name,
        .version = manifest.version,
        .description = manifest.description,
        .scope = manifest.scope,
        .enabled = std::find(enabled_ids.begin(), enabled_ids.end(), manifest.id) != enabled_ids.end(),
        .tiles = static_cast<uint32_t>(manifest.deck.tiles.size()),
        .has_theme = !trim(manifest.deck.theme).empty(),
        .has_clock = !trim(manifest.deck.clock).empty(),
    };
    // The operation stays out of the record; run_addon_action is given an action's id, which is
    // included.
    for (const auto& action : manifest.daemon.actions)
        summary.actions.push_back({ action.id, action.label, action.description, action.confirm });
    return summary;
}

void write_json(JsonWriter& w, const AddonActionSummary& a)
{
    w.begin_object();
    w.field("id", a.id);
    w.field("label", a.label);
    w.field("description", a.description);
    w.field("confirm", a.confirm);
    w.end_object();
}

void write_json(JsonWriter& w, const AddonSummary& s)
{
    w.begin_object();
    w.field("id", s.id);
    w.field("name", s.name);
    w.field("version", s.version);
    w.field("description", s.description);
    w.field("scope", s.scope);
    w.field("enabled", s.enabled);
    w.key("actions");
    write_json_list(w, s.actions);
    w.field("tiles", s.tiles);
    w.field("has_theme", s.has_theme);
    w.field("has_clock", s.has_clock);
    w.end_object();
}

}  // namespace trv
