/*
 * Turns the bytes of an "addon.json" into a manifest, gathers the manifests of the installed
 * folders and writes their summaries as JSON. Reading is driven by tables: a record's reader holds
 * a static list of keys, read_record matches an object or an array against it, and nested records
 * are read by functions named in the outer table. Keys that are checked but not kept have rows
 * too, so a bad value there can still reject the manifest. list_addons and find_addon both start
 * from read_installed_addons, which skips a folder whose manifest fails.
 */
#include "addons/addons.hpp"

#include "trv/config_enums.hpp"
#include "trv/json_fields.hpp"
#include "trv/json_list.hpp"
#include "trv/json_reader.hpp"
#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <span>

namespace trv {

namespace {

// A record that is only checked: its values are validated and dropped.
struct Unkept {};

// A record is an object read by key (unknown keys skipped) or an array of its values in declaration
// order (missing values at the end keep their defaults).
template<typename Record>
Result<void> read_record(const nlohmann::json& value, std::string_view record_name,
    std::span<const JsonField<Record>> fields, Record& out)
{
    if (value.is_object())
        return read_json_members(value, fields, out);
    // Position decides the meaning here, so extra values have no field to go to: the daemon record
    // has one row, and an array of two values is refused with "invalid length 2".
    if (value.is_array()) {
        if (value.size() > fields.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        return read_json_elements(value, fields, out);
    }
    // Null is neither form, so a record given as null is refused here, not taken as missing.
    return make_error(json_invalid_type(value, record_name));
}

// Hands the elements to `read` in order and stops at the first error; what `read` stored before
// that stays stored, so a failed list leaves its target half filled.
Result<void> read_list(const nlohmann::json& value, const std::function<Result<void>(const nlohmann::json&)>& read)
{
    if (!value.is_array())
        return make_error(json_invalid_type(value, "a sequence"));
    for (const auto& element : value)
        TRY_VOID(read(element));
    return {};
}

Result<void> check_string(const nlohmann::json& value)
{
    TRY_VOID(json_string_field(value));
    return {};
}

// A row whose value is checked and not kept.
template<typename Record>
JsonField<Record> checked(std::string_view key, Result<void> (*check)(const nlohmann::json&))
{
    // The function pointer is captured by value because the row outlives this call inside a static
    // table. The record goes unused, which is why one check fits records of different types.
    return { key, [check](const nlohmann::json& value, Record&) { return check(value); } };
}

template<typename Record>
JsonField<Record> action_field()
{
    return { "action", [](const nlohmann::json& value, Record& record) -> Result<void> {
        record.action = TRY(read_action(value));
        return {};
    } };
}

Result<void> check_optional_number(const nlohmann::json& value)
{
    if (!value.is_null() && !value.is_number())
        return make_error(json_invalid_type(value, "f64"));
    return {};
}

// Accepts what it is given, yet its row is needed: in the array form "default" takes the fourth
// place, and without a row the values after it would be checked against the wrong keys.
Result<void> check_any(const nlohmann::json&) { return {}; }

Result<void> check_string_list(const nlohmann::json& value) { return read_list(value, check_string); }

Result<void> check_setting(const nlohmann::json& value)
{
    // The order of the rows is part of the format: ["volume", "Volume", "range", 50] is read as
    // key, label, kind and default, and the four values after them are missing, which is allowed.
    static const JsonField<Unkept> k_fields[] = {
        checked<Unkept>("key", check_string),
        checked<Unkept>("label", check_string),
        checked<Unkept>("kind", check_string),
        checked<Unkept>("default", check_any),
        checked<Unkept>("options", check_string_list),
        checked<Unkept>("min", check_optional_number),
        checked<Unkept>("max", check_optional_number),
        checked<Unkept>("hint", check_string),
    };
    Unkept unkept;
    return read_record<Unkept>(value, "struct AddonField", k_fields, unkept);
}

// Unlike a record, a map has no array form. The loop over a JSON object yields its values, so the
// names of the sounds are not looked at.
Result<void> check_sounds(const nlohmann::json& value)
{
    if (!value.is_object())
        return make_error(json_invalid_type(value, "a map"));
    for (const auto& sound : value)
        TRY_VOID(check_string(sound));
    return {};
}

Result<AddonTile> read_tile(const nlohmann::json& value)
{
    static const JsonField<AddonTile> k_fields[] = {
        json_field("title", &AddonTile::title),
        json_field("subtitle", &AddonTile::subtitle),
        json_field("icon", &AddonTile::icon),
        json_field("accent", &AddonTile::accent),
        action_field<AddonTile>(),
    };
    AddonTile tile;
    TRY_VOID(read_record<AddonTile>(value, "struct AddonTile", k_fields, tile));
    return tile;
}

Result<AddonAction> read_daemon_action(const nlohmann::json& value)
{
    static const JsonField<AddonAction> k_fields[] = {
        json_field("id", &AddonAction::id),
        json_field("label", &AddonAction::label),
        json_field("description", &AddonAction::description),
        json_field("confirm", &AddonAction::confirm),
        action_field<AddonAction>(),
    };
    AddonAction action;
    TRY_VOID(read_record<AddonAction>(value, "struct AddonAction", k_fields, action));
    return action;
}

Result<void> read_tiles(const nlohmann::json& value, AddonManifest& manifest)
{
    // The list is replaced, not extended. After an error it holds the tiles before the bad one,
    // but that part is dropped together with the manifest in read_addon_manifest.
    manifest.deck_tiles.clear();
    return read_list(value, [&](const nlohmann::json& tile) -> Result<void> {
        manifest.deck_tiles.push_back(TRY(read_tile(tile)));
        return {};
    });
}

Result<void> read_actions(const nlohmann::json& value, AddonManifest& manifest)
{
    manifest.daemon_actions.clear();
    return read_list(value, [&](const nlohmann::json& action) -> Result<void> {
        manifest.daemon_actions.push_back(TRY(read_daemon_action(action)));
        return {};
    });
}

// The deck and daemon records fill the manifest's own fields.
Result<void> read_deck(const nlohmann::json& value, AddonManifest& manifest)
{
    static const JsonField<AddonManifest> k_fields[] = {
        json_field("theme", &AddonManifest::deck_theme),
        json_field("clock", &AddonManifest::deck_clock),
        { "tiles", read_tiles },
        checked<AddonManifest>("sounds", check_sounds),
        checked<AddonManifest>("extra_css", check_string),
    };
    return read_record<AddonManifest>(value, "struct DeckAddon", k_fields, manifest);
}

Result<void> read_daemon(const nlohmann::json& value, AddonManifest& manifest)
{
    static const JsonField<AddonManifest> k_fields[] = { { "actions", read_actions } };
    return read_record<AddonManifest>(value, "struct DaemonAddon", k_fields, manifest);
}

// The objects that are records of the manifest; "sounds" and the values of "default" are plain maps
// where a repeated key simply replaces the earlier one.
bool is_manifest_record(const JsonPath& path)
{
    // The empty path is the document itself and "[]" stands for an element of an array. A record
    // added to the readers needs its path here as well, or a key repeated inside it would no
    // longer be refused.
    static const std::vector<JsonPath> k_records = {
        {},
        { "deck" },
        { "daemon" },
        { "settings", "[]" },
        { "deck", "tiles", "[]" },
        { "deck", "tiles", "[]", "action" },
        { "daemon", "actions", "[]" },
        { "daemon", "actions", "[]", "action" },
    };
    return std::find(k_records.begin(), k_records.end(), path) != k_records.end();
}

}  // namespace

Result<AddonManifest> read_addon_manifest(std::string_view bytes)
{
    static const JsonField<AddonManifest> k_fields[] = {
        json_field("id", &AddonManifest::id),
        json_field("name", &AddonManifest::name),
        json_field("version", &AddonManifest::version),
        checked<AddonManifest>("author", check_string),
        json_field("description", &AddonManifest::description),
        checked<AddonManifest>("homepage", check_string),
        json_field("scope", &AddonManifest::scope),
        { "deck", read_deck },
        { "daemon", read_daemon },
        checked<AddonManifest>("settings", [](const nlohmann::json& value) { return read_list(value, check_setting); }),
    };
    // Repeated keys have to be caught while parsing: the parsed object holds one value per key, so
    // read_record could not see a repeat.
    auto document = TRY(parse_json(bytes,
        { .duplicates = DuplicateKeys::RefuseInRecords, .is_record = is_manifest_record, .texts = &k_json_record_errors }));
    AddonManifest manifest;
    TRY_VOID(read_record<AddonManifest>(document, "struct AddonManifest", k_fields, manifest));
    return manifest;
}

namespace {

// Every readable, valid manifest in the order the folder lists them; a blank id becomes the folder's name.
std::vector<AddonManifest> read_installed_addons()
{
    std::vector<AddonManifest> addons;
    auto folder = config_dir() / "addons";
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec)
        return addons;
    // increment with an error code does not throw; a failed step ends the walk, and the addons
    // read so far are returned.
    for (auto entry = std::filesystem::begin(entries); entry != std::filesystem::end(entries); entry.increment(ec)) {
        if (ec)
            break;
        auto name = entry->path().filename();
        auto path = folder / name;
        // is_directory looks through links, so a link to a folder counts. It has an error code of
        // its own, so an entry that cannot be examined is skipped without ending the walk.
        std::error_code status_ec;
        if (!std::filesystem::is_directory(path, status_ec))
            continue;
        auto bytes = read_file(path / "addon.json");
        if (!bytes)
            continue;
        auto manifest = read_addon_manifest(*bytes);
        if (!manifest.ok())
            continue;
        // trim only decides whether the id is blank: " x " keeps its spaces, while a single space
        // gives way to the folder's name. JSON text has to be UTF-8, so a folder name that is not
        // becomes "addon".
        if (trim(manifest->id).empty()) {
            std::string folder_name = name.string();
            manifest->id = is_valid_utf8(folder_name) ? folder_name : std::string("addon");
        }
        addons.push_back(std::move(*manifest));
    }
    return addons;
}

}  // namespace

std::vector<AddonManifest> list_addons()
{
    std::vector<AddonManifest> addons = read_installed_addons();
    // Sorting pairs of key and position lower-cases a name once instead of at each comparison.
    // Names "Beta", "alpha", "ALPHA" give (beta,0), (alpha,1), (alpha,2) and come out as 1, 2, 0:
    // equal keys keep the folder's order.
    std::vector<std::pair<std::string, size_t>> keys;
    for (size_t i = 0; i < addons.size(); ++i)
        keys.emplace_back(unicode_lower(addons[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AddonManifest> sorted;
    sorted.reserve(addons.size());
    for (const auto& [key, index] : keys)
        sorted.push_back(std::move(addons[index]));
    return sorted;
}

std::optional<AddonManifest> find_addon(std::string_view id)
{
    // The loop keeps the temporary list alive, so the match can be moved out instead of copied.
    // With two folders claiming one id, the one listed first wins.
    for (auto& manifest : read_installed_addons()) {
        if (manifest.id == id)
            return std::move(manifest);
    }
    return std::nullopt;
}

// The summary tells what an action is called and whether to ask first, but leaves out its
// operation. A theme or clock of nothing but blanks counts as absent.
AddonSummary summarize_addon(const AddonManifest& manifest, const std::vector<std::string>& enabled_ids)
{
    AddonSummary summary {
        .id = manifest.id,
        .name = manifest.name,
        .version = manifest.version,
        .description = manifest.description,
        .scope = manifest.scope,
        .enabled = std::find(enabled_ids.begin(), enabled_ids.end(), manifest.id) != enabled_ids.end(),
        .tiles = static_cast<uint32_t>(manifest.deck_tiles.size()),
        .has_theme = !trim(manifest.deck_theme).empty(),
        .has_clock = !trim(manifest.deck_clock).empty(),
    };
    for (const auto& action : manifest.daemon_actions)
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
    // The key must be followed directly by its value, here the whole list.
    w.key("actions");
    write_json_list(w, s.actions);
    w.field("tiles", s.tiles);
    w.field("has_theme", s.has_theme);
    w.field("has_clock", s.has_clock);
    w.end_object();
}

}  // namespace trv
