/*
 * Reads each add-on's addon.json under the configuration folder into an AddonManifest and turns
 * manifests into the summaries written out as JSON. The bytes first pass through
 * parse_record_json, which refuses repeated keys in the objects is_manifest_record names, then
 * through nested read_record calls, where a key's position in its table selects the case that
 * stores or merely checks the value. The first error ends the reading of that manifest, and
 * list_addons leaves that add-on out while keeping the others. summarize_addon works from a
 * manifest already read and touches no disk.
 */
#include "parts/addons.hpp"

#include "parts/json_list.hpp"
#include "parts/strict_json.hpp"
#include "trv/config_enums.hpp"
#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <array>
#include <clocale>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <locale.h>
#include <nlohmann/json.hpp>
#include <span>

namespace trv {

namespace {

using FieldReader = std::function<Result<void>(size_t index, const nlohmann::json& value)>;

// A key's position is both its case number in read_addon_manifest and its place in the array form:
// "scope" is case 6 and the seventh array value. Inserting or moving an entry shifts both, so the
// switch must change with it; a key without its own case falls to the default, which wants a
// string.
constexpr std::array<std::string_view, 10> k_manifest_keys = {
    "id", "name", "version", "author", "description", "homepage", "scope", "deck", "daemon", "settings"
};
constexpr std::array<std::string_view, 5> k_deck_keys = { "theme", "clock", "tiles", "sounds", "extra_css" };
constexpr std::array<std::string_view, 5> k_tile_keys = { "title", "subtitle", "icon", "accent", "action" };
constexpr std::array<std::string_view, 1> k_daemon_keys = { "actions" };
constexpr std::array<std::string_view, 5> k_action_keys = { "id", "label", "description", "confirm", "action" };
constexpr std::array<std::string_view, 8> k_field_keys = { "key", "label", "kind", "default", "options", "min", "max", "hint" };
constexpr std::array<std::string_view, 15> k_action_kinds = { "none", "shell", "launch", "volume", "volume_set", "mute",
    "brightness", "brightness_set", "media", "key", "page", "remote", "ha", "url", "http" };

std::string expected(const nlohmann::json& value, std::string_view what)
{
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(what);
}

// A record is an object read by key (unknown keys skipped) or an array of its values in declaration
// order (missing values at the end keep their defaults).
Result<void> read_record(const nlohmann::json& value, std::string_view record_name,
    std::span<const std::string_view> keys, const FieldReader& read)
{
    if (value.is_object()) {
        // The JSON library keeps members sorted by key, so with several bad fields the error is
        // that of the first in key order, not the first in the text.
        for (auto member = value.begin(); member != value.end(); ++member) {
            auto known = std::find(keys.begin(), keys.end(), member.key());
            if (known != keys.end())
                TRY_VOID(read(static_cast<size_t>(known - keys.begin()), member.value()));
        }
        return {};
    }
    if (value.is_array()) {
        // Surplus array values are an error, although unknown object keys are skipped: a tile has
        // five keys, so a sixth value fails before the first is read.
        if (value.size() > keys.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        for (size_t i = 0; i < value.size(); ++i)
            TRY_VOID(read(i, value[i]));
        return {};
    }
    return make_error(expected(value, record_name));
}

// Hands over the elements in order and stops at the first failure. An empty array succeeds; null
// is an error, not an empty list. Elements stored before a failure do no harm, because
// read_addon_manifest drops the half-filled manifest with the error.
Result<void> read_list(const nlohmann::json& value, const std::function<Result<void>(const nlohmann::json&)>& read)
{
    if (!value.is_array())
        return make_error(expected(value, "a sequence"));
    for (const auto& element : value)
        TRY_VOID(read(element));
    return {};
}

// Discards the text and keeps just the verdict, for fields such as "author" that must be strings
// but have no place in the manifest.
Result<void> check_string(const nlohmann::json& value)
{
    TRY_VOID(json_string_field(value));
    return {};
}

// FIXME: read each variant's own fields once the action model exists; for now only the kind is checked.
Result<void> check_action(const nlohmann::json& value)
{
    if (!value.is_object())
        return make_error(expected(value, "internally tagged enum Action"));
    auto kind = value.find("kind");
    if (kind == value.end())
        return make_error("missing field `kind`");
    std::string name = TRY(json_string_field(*kind));
    // The comparison is exact: "volume" passes, "Volume" is an unknown variant.
    if (std::find(k_action_kinds.begin(), k_action_kinds.end(), name) == k_action_kinds.end())
        return make_error(unknown_variant_text(name, k_action_kinds));
    return {};
}

// Null counts as not given, like an absent key. Whole and fractional numbers both pass; a number
// in quotes does not.
Result<void> check_optional_number(const nlohmann::json& value)
{
    if (!value.is_null() && !value.is_number())
        return make_error(expected(value, "f64"));
    return {};
}

// Nothing is stored. By position in k_field_keys, 3 ("default") may be JSON of whatever type, 4
// ("options") is a list of strings, 5 and 6 are the bounds, and the remaining fields are strings.
Result<void> check_setting(const nlohmann::json& value)
{
    return read_record(value, "struct AddonField", k_field_keys, [](size_t index, const nlohmann::json& field) -> Result<void> {
        switch (index) {
        case 3: return {};
        case 4: return read_list(field, check_string);
        case 5:
        case 6: return check_optional_number(field);
        default: return check_string(field);
        }
    });
}

// Sound names are free, so iteration over the values alone is enough. An empty map passes.
Result<void> check_sounds(const nlohmann::json& value)
{
    if (!value.is_object())
        return make_error(expected(value, "a map"));
    for (const auto& sound : value)
        TRY_VOID(check_string(sound));
    return {};
}

Result<AddonTile> read_tile(const nlohmann::json& value)
{
    AddonTile tile;
    TRY_VOID(read_record(value, "struct AddonTile", k_tile_keys, [&](size_t index, const nlohmann::json& field) -> Result<void> {
        switch (index) {
        case 0: tile.title = TRY(json_string_field(field)); break;
        case 1: tile.subtitle = TRY(json_string_field(field)); break;
        case 2: tile.icon = TRY(json_string_field(field)); break;
        case 3: tile.accent = TRY(json_string_field(field)); break;
        // The action is checked but not kept in the tile; a bad one still fails the whole
        // manifest.
        case 4: return check_action(field);
        }
        return {};
    }));
    return tile;
}

Result<AddonAction> read_action(const nlohmann::json& value)
{
    AddonAction action;
    TRY_VOID(read_record(value, "struct AddonAction", k_action_keys, [&](size_t index, const nlohmann::json& field) -> Result<void> {
        switch (index) {
        case 0: action.id = TRY(json_string_field(field)); break;
        case 1: action.label = TRY(json_string_field(field)); break;
        case 2: action.description = TRY(json_string_field(field)); break;
        // Takes a JSON true or false; 1 or "true" is an error.
        case 3: action.confirm = TRY(json_bool_field(field)); break;
        case 4: return check_action(field);
        }
        return {};
    }));
    return action;
}

Result<void> read_deck(const nlohmann::json& value, AddonManifest& manifest)
{
    return read_record(value, "struct DeckAddon", k_deck_keys, [&](size_t index, const nlohmann::json& field) -> Result<void> {
        switch (index) {
        case 0: manifest.deck_theme = TRY(json_string_field(field)); break;
        case 1: manifest.deck_clock = TRY(json_string_field(field)); break;
        case 2:
            manifest.deck_tiles.clear();
            return read_list(field, [&](const nlohmann::json& tile) -> Result<void> {
                // A tile's error leaves this inner lambda first, then climbs through read_list and
                // both read_record calls up to read_addon_manifest.
                manifest.deck_tiles.push_back(TRY(read_tile(tile)));
                return {};
            });
        case 3: return check_sounds(field);
        case 4: return check_string(field);
        }
        return {};
    });
}

Result<void> read_daemon(const nlohmann::json& value, AddonManifest& manifest)
{
    // The index is ignored because k_daemon_keys holds a single key. With a second key this needs
    // a switch, or that key's value would be read as the action list.
    return read_record(value, "struct DaemonAddon", k_daemon_keys, [&](size_t, const nlohmann::json& field) -> Result<void> {
        manifest.daemon_actions.clear();
        return read_list(field, [&](const nlohmann::json& action) -> Result<void> {
            manifest.daemon_actions.push_back(TRY(read_action(action)));
            return {};
        });
    });
}

// The objects that are records of the manifest; "sounds" and the values of "default" are plain maps
// where a repeated key simply replaces the earlier one.
bool is_manifest_record(const JsonPath& path)
{
    // "[]" stands for an array element whatever its index, so the action of the second tile has
    // the path deck, tiles, [], action and matches. Whole paths are compared, and the empty one is
    // the document itself. A new kind of nested record must be added here, otherwise its repeated
    // keys go unreported and the last one wins.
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

// Full Unicode lower-casing as far as the C library's UTF-8 tables go; ASCII when they are missing.
std::string unicode_lower(std::string_view text)
{
    // Opened on the first call and kept for the life of the process. Passing it explicitly makes
    // the result independent of the process's global locale.
    static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // The validity test has to come before the loop, which trusts each lead byte for the length
    // and reads the following bytes without a bounds check.
    if (!utf8 || !is_valid_utf8(text))
        return ascii_lower(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Example: É is C3 89. C3 is below E0, so the length is 2 and its low five bits give 3; 3
        // << 6 plus the 9 from 89 makes C9. Lower-cased that is E9, written back below as C3 A9.
        size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        for (size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        code = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(code), utf8));
        // The length is chosen anew from the lowered code, since it can differ from the
        // original's: the Kelvin sign U+212A takes three bytes, its lower case k takes one.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace

Result<AddonManifest> read_addon_manifest(std::string_view bytes)
{
    // Repeated keys must be caught during parsing, because in the finished document the later
    // value has already replaced the earlier one.
    auto document = TRY(parse_record_json(bytes, is_manifest_record));
    AddonManifest manifest;
    TRY_VOID(read_record(document, "struct AddonManifest", k_manifest_keys, [&](size_t index, const nlohmann::json& field) -> Result<void> {
        switch (index) {
        case 0: manifest.id = TRY(json_string_field(field)); break;
        case 1: manifest.name = TRY(json_string_field(field)); break;
        case 2: manifest.version = TRY(json_string_field(field)); break;
        case 4: manifest.description = TRY(json_string_field(field)); break;
        case 6: manifest.scope = TRY(json_string_field(field)); break;
        case 7: return read_deck(field, manifest);
        case 8: return read_daemon(field, manifest);
        case 9: return read_list(field, check_setting);
        // Reached by 3 ("author") and 5 ("homepage"), which are checked and dropped.
        default: return check_string(field);
        }
        return {};
    }));
    return manifest;
}

// A missing or unreadable folder gives an empty list, not an error. Ids are not compared with each
// other, so two add-ons with the same id both appear.
std::vector<AddonManifest> list_addons()
{
    std::vector<AddonManifest> addons;
    auto folder = config_dir() / "addons";
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec)
        return addons;
    // increment(ec) reports a failed directory read through ec instead of throwing; the add-ons
    // gathered until then are still returned.
    for (auto entry = std::filesystem::begin(entries); entry != std::filesystem::end(entries); entry.increment(ec)) {
        if (ec)
            break;
        auto name = entry->path().filename();
        auto path = folder / name;
        std::error_code status_ec;
        // Follows symbolic links, so a link to a folder counts as an add-on. A failed status query
        // yields false and skips the entry.
        if (!std::filesystem::is_directory(path, status_ec))
            continue;
        auto bytes = read_file(path / "addon.json");
        if (!bytes)
            continue;
        auto manifest = read_addon_manifest(*bytes);
        if (!manifest.ok())
            continue;
        // Replaces an id that is empty or blank; others stay exactly as written, including
        // surrounding spaces. A folder name may hold arbitrary bytes on Linux, hence the UTF-8
        // test before it becomes an id.
        if (trim(manifest->id).empty()) {
            std::string folder_name = name.string();
            manifest->id = is_valid_utf8(folder_name) ? folder_name : std::string("addon");
        }
        addons.push_back(std::move(*manifest));
    }
    std::vector<std::pair<std::string, size_t>> keys;
    // Each name is lowered once here, not at every comparison, and paired with its position so
    // that the manifests themselves need not move during the sort.
    for (size_t i = 0; i < addons.size(); ++i)
        keys.emplace_back(unicode_lower(addons[i].name), i);
    // Compares the lowered names byte by byte, which for UTF-8 is code point order. Equal names
    // keep the order in which the directory delivered them, which the file system decides.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AddonManifest> sorted;
    sorted.reserve(addons.size());
    // Each index occurs once in keys, so no manifest is moved from twice.
    for (const auto& [key, index] : keys)
        sorted.push_back(std::move(addons[index]));
    return sorted;
}

// An add-on is enabled when its id equals an entry of enabled_ids exactly, letter case included. A
// theme or clock of nothing but white space counts as absent.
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
    // The values follow the member order of AddonActionSummary; reordering those members would
    // silently swap the texts.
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
    // The list must follow its key directly, as it is that key's value.
    w.key("actions");
    write_json_list(w, s.actions);
    w.field("tiles", s.tiles);
    w.field("has_theme", s.has_theme);
    w.field("has_clock", s.has_clock);
    w.end_object();
}

}  // namespace trv
