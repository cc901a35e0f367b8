/*
 * Turns the bytes of a manifest into an AddonManifest, and an addon's id into the name of its
 * folder. The bytes are first parsed to a JSON document; then tables of fields pair each key with
 * its reader, and read_record and read_list follow them down the nesting. One Cursor goes through
 * all of it: a step is pushed before a nested value is read and popped only after success, so
 * after a failure the path leads to the refused value and the error can be given its position. No
 * key is required at this stage.
 */
#include "addons/lib/addon_manifest.hpp"

#include "trv/json_fields.hpp"
#include "trv/json_reader.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trv {

namespace {

using Json = nlohmann::json;

// Where the reader is in the document, so a refused value can be named by its line and column.
struct Cursor {
    // Steps from the top of the document; for the title of the third tile they are "deck",
    // "tiles", index 2, "title".
    std::vector<JsonStep> path;
};

template<typename Record>
struct Field {
    std::string_view key;
    // A plain function pointer, so a reader can be a lambda only if it captures nothing; all it
    // needs comes in the arguments.
    Result<void> (*read)(Cursor& cursor, const Json& value, Record& out);
};

// A record is an object read by key (unknown keys skipped) or an array of its values in declaration
// order (missing values at the end keep their defaults). On failure the cursor stays at the refused value.
template<typename Record, size_t N>
Result<void> read_record(Cursor& cursor, const Json& value, std::string_view name, const Field<Record> (&fields)[N], Record& out)
{
    if (value.is_object()) {
        // Goes in the order of the table, not of the document: of two wrong values, the one whose
        // field is declared first is reported.
        for (const auto& field : fields) {
            auto member = value.find(field.key);
            if (member == value.end())
                continue;
            cursor.path.push_back({ .key = std::string(field.key) });
            // A failure returns from here before the pop below, which is what leaves the path at
            // the refused value.
            TRY_VOID(field.read(cursor, *member, out));
            cursor.path.pop_back();
        }
        return {};
    }
    if (!value.is_array())
        return make_error(json_invalid_type(value, name));
    // Also keeps the index below inside `fields`. DeckAddon has five fields, so an array of six is
    // refused, while an array of two sets "theme" and "clock" and leaves the rest alone.
    if (value.size() > N)
        return make_error("invalid length " + std::to_string(value.size()) + ", expected " + std::string(name) + " with at most "
            + std::to_string(N) + " elements");
    for (size_t i = 0; i < value.size(); ++i) {
        cursor.path.push_back({ .index = i, .is_index = true });
        // The position picks the field, so the order of every field table is part of the manifest
        // format: moving a row changes the meaning of manifests written as arrays. New fields
        // belong at the end.
        TRY_VOID(fields[i].read(cursor, value[i], out));
        cursor.path.pop_back();
    }
    return {};
}

template<typename Item>
Result<void> read_list(Cursor& cursor, const Json& value, std::vector<Item>& out, Result<Item> (*read)(Cursor&, const Json&))
{
    if (!value.is_array())
        return make_error(json_invalid_type(value, "a sequence"));
    // The list is replaced, not extended. If an item fails, the ones before it stay in `out`, but
    // read_addon_manifest then returns the error without the manifest.
    out.clear();
    for (size_t i = 0; i < value.size(); ++i) {
        cursor.path.push_back({ .index = i, .is_index = true });
        out.push_back(TRY(read(cursor, value[i])));
        cursor.path.pop_back();
    }
    return {};
}

// The cursor is unused and is there only to fit the reader signature read_list expects.
Result<std::string> read_text(Cursor&, const Json& value) { return json_string_field(value); }

Result<void> read_optional_number(const Json& value, std::optional<double>& out)
{
    // An explicit null means no limit, the same as a key left out.
    if (value.is_null()) {
        out.reset();
        return {};
    }
    // Whole numbers pass too and are stored as double: 5 becomes 5.0.
    if (!value.is_number())
        return make_error(json_invalid_type(value, "f64"));
    out = value.get<double>();
    return {};
}

Result<void> read_sounds(const Json& value, std::map<std::string, std::string>& out)
{
    if (!value.is_object())
        return make_error(json_invalid_type(value, "a map"));
    out.clear();
    // No step is pushed for a sound's key, so an error in one sound is placed at the "sounds"
    // value as a whole.
    for (const auto& [key, sound] : value.items())
        out[key] = TRY(json_string_field(sound));
    return {};
}

// A member read into a text field of the record.
#define TEXT_FIELD(Record, key, member)                                                                                \
    Field<Record>                                                                                                      \
    {                                                                                                                  \
        key, [](Cursor&, const Json& value, Record& out) { return read_json_value(value, out.member); }                \
    }

// Gets no cursor, so whatever is wrong inside an action, the error is placed at the "action" value
// itself.
Result<void> read_action_into(const Json& value, Action& out)
{
    out = TRY(read_action(value));
    return {};
}

Result<AddonTile> read_tile(Cursor& cursor, const Json& value)
{
    static const Field<AddonTile> k_fields[] = {
        TEXT_FIELD(AddonTile, "title", title),
        TEXT_FIELD(AddonTile, "subtitle", subtitle),
        TEXT_FIELD(AddonTile, "icon", icon),
        TEXT_FIELD(AddonTile, "accent", accent),
        { "action", [](Cursor&, const Json& v, AddonTile& out) { return read_action_into(v, out.action); } },
    };
    AddonTile tile;
    TRY_VOID(read_record(cursor, value, "struct AddonTile", k_fields, tile));
    return tile;
}

Result<AddonAction> read_daemon_action(Cursor& cursor, const Json& value)
{
    static const Field<AddonAction> k_fields[] = {
        TEXT_FIELD(AddonAction, "id", id),
        TEXT_FIELD(AddonAction, "label", label),
        TEXT_FIELD(AddonAction, "description", description),
        { "confirm", [](Cursor&, const Json& v, AddonAction& out) { return read_json_value(v, out.confirm); } },
        { "action", [](Cursor&, const Json& v, AddonAction& out) { return read_action_into(v, out.action); } },
    };
    AddonAction action;
    TRY_VOID(read_record(cursor, value, "struct AddonAction", k_fields, action));
    return action;
}

Result<AddonField> read_setting(Cursor& cursor, const Json& value)
{
    static const Field<AddonField> k_fields[] = {
        TEXT_FIELD(AddonField, "key", key),
        TEXT_FIELD(AddonField, "label", label),
        TEXT_FIELD(AddonField, "kind", kind),
        { "default",
            [](Cursor&, const Json& v, AddonField& out) -> Result<void> {
                // Taken as it stands, with any JSON type and null allowed. It is not compared here
                // with "kind", "options" or the limits, so code that uses it cannot assume that it
                // fits them.
                out.default_value = v;
                return {};
            } },
        { "options", [](Cursor& c, const Json& v, AddonField& out) { return read_list(c, v, out.options, read_text); } },
        { "min", [](Cursor&, const Json& v, AddonField& out) { return read_optional_number(v, out.min); } },
        { "max", [](Cursor&, const Json& v, AddonField& out) { return read_optional_number(v, out.max); } },
        TEXT_FIELD(AddonField, "hint", hint),
    };
    AddonField field;
    TRY_VOID(read_record(cursor, value, "struct AddonField", k_fields, field));
    return field;
}

// Fills the deck inside the manifest directly, so keys that are absent keep the values it was
// constructed with.
Result<void> read_deck(Cursor& cursor, const Json& value, DeckAddon& out)
{
    static const Field<DeckAddon> k_fields[] = {
        TEXT_FIELD(DeckAddon, "theme", theme),
        TEXT_FIELD(DeckAddon, "clock", clock),
        { "tiles", [](Cursor& c, const Json& v, DeckAddon& deck) { return read_list(c, v, deck.tiles, read_tile); } },
        { "sounds", [](Cursor&, const Json& v, DeckAddon& deck) { return read_sounds(v, deck.sounds); } },
        TEXT_FIELD(DeckAddon, "extra_css", extra_css),
    };
    return read_record(cursor, value, "struct DeckAddon", k_fields, out);
}

Result<void> read_daemon(Cursor& cursor, const Json& value, DaemonAddon& out)
{
    static const Field<DaemonAddon> k_fields[] = {
        { "actions", [](Cursor& c, const Json& v, DaemonAddon& d) { return read_list(c, v, d.actions, read_daemon_action); } },
    };
    return read_record(cursor, value, "struct DaemonAddon", k_fields, out);
}

#undef TEXT_FIELD

// An empty object reads successfully and gives a manifest of defaults. An empty id is therefore
// not caught here; addon_folder_name is what refuses it.
Result<void> read_manifest(Cursor& cursor, const Json& value, AddonManifest& out)
{
    static const Field<AddonManifest> k_fields[] = {
        { "id", [](Cursor&, const Json& v, AddonManifest& m) { return read_json_value(v, m.id); } },
        { "name", [](Cursor&, const Json& v, AddonManifest& m) { return read_json_value(v, m.name); } },
        { "version", [](Cursor&, const Json& v, AddonManifest& m) { return read_json_value(v, m.version); } },
        { "author", [](Cursor&, const Json& v, AddonManifest& m) { return read_json_value(v, m.author); } },
        { "description", [](Cursor&, const Json& v, AddonManifest& m) { return read_json_value(v, m.description); } },
        { "homepage", [](Cursor&, const Json& v, AddonManifest& m) { return read_json_value(v, m.homepage); } },
        { "scope", [](Cursor&, const Json& v, AddonManifest& m) { return read_json_value(v, m.scope); } },
        { "deck", [](Cursor& c, const Json& v, AddonManifest& m) { return read_deck(c, v, m.deck); } },
        { "daemon", [](Cursor& c, const Json& v, AddonManifest& m) { return read_daemon(c, v, m.daemon); } },
        { "settings", [](Cursor& c, const Json& v, AddonManifest& m) { return read_list(c, v, m.settings, read_setting); } },
    };
    return read_record(cursor, value, "struct AddonManifest", k_fields, out);
}

// The objects that are records of the manifest, where a repeated key is refused; "sounds", the values
// of "default" and the insides of an action's "data" and "headers" are plain maps where the last wins.
bool is_folder_name_char(char ch)
{
    // Spelled out as ASCII ranges because isalnum depends on the locale and is undefined for
    // negative char values, which UTF-8 bytes can be.
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_';
}

bool is_manifest_record(const JsonPath& path)
{
    // "[]" stands for any array index and the empty path for the whole document. A new nested
    // record needs its path here as well as its field table, or repeated keys in it are not
    // refused.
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
    // Only a whole path matches: "theme" given twice in "deck" is an error, but a name given twice
    // in "deck", "sounds" is not, because that path is not listed.
    return std::find(k_records.begin(), k_records.end(), path) != k_records.end();
}

}  // namespace

Result<AddonManifest> read_addon_manifest(std::string_view bytes)
{
    // Text that is not valid JSON ends here with the parser's own error; the position added below
    // is for documents that parsed but hold a value of the wrong kind.
    auto document = TRY(parse_json(bytes,
        { .duplicates = DuplicateKeys::RefuseInRecords, .is_record = is_manifest_record, .texts = &k_json_document_errors }));
    Cursor cursor;
    AddonManifest manifest;
    auto read = read_manifest(cursor, document, manifest);
    if (!read.ok()) {
        // The path is looked up in the original bytes to find where the refused value ends. If it
        // cannot be found, the end of the text is used, so the message still has a position.
        auto end = json_value_end(bytes, cursor.path);
        return make_error(read.error() + position_suffix(bytes, end.value_or(bytes.size())));
    }
    return manifest;
}

// Several ids can lead to one folder, and an addon then takes the place of the other: "Clock!" and
// "clock" both give "clock". "My Addon ★2" gives "my-addon--2", with one dash for the space and
// one for the star.
Result<std::string> addon_folder_name(std::string_view id)
{
    std::string lowered = unicode_lower(trim(id));
    std::string name;
    for (char ch : lowered) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them gives one dash per
        // character, not per byte: the star's three bytes add a single "-".
        bool continues_a_character = (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
        if (!continues_a_character)
            name += is_folder_name_char(ch) ? ch : '-';
    }
    // Trimming the ends also rules out "." and "..", and hidden names: "../x" has become "..-x" by
    // now and ends as "x". An id with no ASCII letter or digit leaves nothing and is refused.
    size_t first = name.find_first_not_of("-._");
    if (first == std::string::npos)
        return make_error("у аддона должно быть имя из букв, цифр, '-', '_' или '.'");
    // The search from the end cannot fail, as a character to keep was found above. For "-ab-" the
    // first is 1 and the last 2, so the length is 2.
    return name.substr(first, name.find_last_not_of("-._") - first + 1);
}

}  // namespace trv
