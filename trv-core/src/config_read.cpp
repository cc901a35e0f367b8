// Reading "daemon.toml" into DaemonConfig: each record by key, by position or from a date, with its
// required keys and its record-name texts; strict types and no fallback per key.
#include "config_read.hpp"

#include "config_toml.hpp"
#include "toml_depth.hpp"

#include <algorithm>
#include <functional>

namespace trv {

namespace {

using config_toml::Context;
using config_toml::entries_in_file_order;
using config_toml::invalid_type;
using config_toml::is_date_or_time;
using config_toml::read_value;
using config_toml::to_json;

// These overloads must be declared before field(). Its lambda finds read_value by ordinary lookup
// where the template is defined, and argument-dependent lookup does not search this unnamed
// namespace. An overload for a new record type therefore needs its declaration here too.
bool read_value(Context& c, const toml::node& node, PadKind& out);
bool read_value(Context& c, const toml::node& node, MonitorMode& out);
bool read_value(Context& c, const toml::node& node, MonitorBackend& out);
bool read_value(Context& c, const toml::node& node, MonitorPosition& out);
bool read_value(Context& c, const toml::node& node, AddonValues& out);
bool read_value(Context& c, const toml::node& node, JsonValue& out);
bool read_value(Context& c, const toml::node& node, ViiperCfg& out);
bool read_value(Context& c, const toml::node& node, MonitorCfg& out);
bool read_value(Context& c, const toml::node& node, NotificationsCfg& out);
bool read_value(Context& c, const toml::node& node, AudioCfg& out);
bool read_value(Context& c, const toml::node& node, AddonsCfg& out);
bool read_value(Context& c, const toml::node& node, HaCfg& out);
bool read_value(Context& c, const toml::node& node, HaCategory& out);
bool read_value(Context& c, const toml::node& node, HaPreset& out);
bool read_value(Context& c, const toml::node& node, HaPresetAction& out);
bool read_value(Context& c, const toml::node& node, ClientRecord& out);
template<typename Record>
bool read_value(Context& c, const toml::node& node, std::vector<Record>& out);

// One entry of a record's field list. Its index in the list is also its position when the record
// is written as an array, so reordering entries changes the meaning of such arrays. An absent key
// that is not required leaves the value already in the record.
template<typename Record>
struct Field {
    std::string_view key;
    std::function<bool(Context&, const toml::node&, Record&)> read;
    bool required = false;
};

// The member's type selects the read_value overload, so the struct declaration decides which TOML
// type a key accepts. Changing a member from bool to uint32_t makes the same key demand an
// integer.
template<typename Record, typename T>
Field<Record> field(std::string_view key, T Record::*member, bool required = false)
{
    return { key, [member](Context& c, const toml::node& node, Record& record) { return read_value(c, node, record.*member); },
        required };
}

struct RecordNames {
    std::string_view record;  // "struct HaCategory"
    std::string_view positional = {};  // "struct HaCategory with 3 elements"; records with required keys only
};

// A record from a table (by key), an array (by position) or a date, which counts as a table whose only
// key matches no field. Required fields come first in every record, so a short array lacks one exactly
// when it is shorter than their count.
template<typename Record>
bool read_record(Context& c, const toml::node& node, Record& out, const RecordNames& names,
    const std::vector<Field<Record>>& fields)
{
    // Goes by the order of the field list, so when several required keys are absent the earliest
    // listed one is named.
    auto first_missing = [&](const std::vector<bool>& seen) -> std::optional<std::string_view> {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !seen[i])
                return fields[i].key;
        }
        return std::nullopt;
    };
    if (auto table = node.as_table()) {
        std::vector<bool> seen(fields.size(), false);
        // File order decides which error is reported when several values are bad: the one nearest
        // the top of the file, not the first by alphabet.
        for (const auto& [key, value] : entries_in_file_order(*table)) {
            auto found = std::find_if(fields.begin(), fields.end(), [&key = key](const auto& f) { return f.key == key; });
            // A key without a matching field is skipped without an error, and its value does not
            // reach the record.
            if (found == fields.end())
                continue;
            seen[static_cast<size_t>(found - fields.begin())] = true;
            if (!found->read(c, *value, out))
                return false;
        }
        // Checked after the entries have been read, so a value of the wrong type is reported ahead
        // of a missing key.
        if (auto missing = first_missing(seen))
            return c.fail(node, "missing field `" + std::string(*missing) + "`");
        return true;
    }
    if (auto array = node.as_array()) {
        // HaCategory has two required fields: an array of one element fails with "invalid length
        // 1, expected struct HaCategory with 3 elements", while two elements pass and leave
        // `entities` as it was.
        auto required = static_cast<size_t>(std::count_if(fields.begin(), fields.end(), [](const auto& f) { return f.required; }));
        if (array->size() < required)
            return c.fail(node, "invalid length " + std::to_string(array->size()) + ", expected " + std::string(names.positional));
        // Stops at the shorter of the two lengths: extra elements are ignored, and fields past the
        // end of the array keep their values.
        for (size_t i = 0; i < std::min(array->size(), fields.size()); ++i) {
            if (!fields[i].read(c, *array->get(i), out))
                return false;
        }
        return true;
    }
    if (is_date_or_time(node)) {
        // No field counts as seen, so a record with required keys fails on the first of them, and
        // a record without any succeeds with `out` unchanged.
        if (auto missing = first_missing(std::vector<bool>(fields.size(), false)))
            return c.fail(node, "missing field `" + std::string(*missing) + "`");
        return true;
    }
    return invalid_type(c, node, names.record);
}

// A name string, or the generic form: a table whose single key is the name and whose content is empty.
template<typename Enum>
bool read_enum(Context& c, const toml::node& node, Enum& out, Result<Enum> (*by_name)(std::string_view),
    std::string_view enum_text)
{
    // Stays null for the plain string form, which has no content to check.
    const toml::node* content = nullptr;
    std::string_view name;
    if (auto text = node.as_string()) {
        name = text->get();
    } else if (auto table = node.as_table(); table && table->size() == 1) {
        // `position = { left = {} }` reads the same as `position = "left"`. The name is a view
        // into the node's own key and needs no copy, as the node outlives this call.
        name = table->begin()->first.str();
        content = &table->begin()->second;
    } else {
        return invalid_type(c, node, enum_text);
    }
    // An unknown name is reported before any fault in the content, the same order as in the JSON
    // reader.
    auto variant = by_name(name);
    if (!variant)
        return c.fail(node, variant.error());
    if (content) {
        // TOML has no null, so an empty table is the one content accepted here, where the JSON
        // form also takes null.
        auto inner = content->as_table();
        if (!inner || !inner->empty())
            return invalid_type(c, *content, "unit variant");
    }
    // Written last, so a failed read leaves the earlier value in place.
    out = *variant;
    return true;
}

bool read_value(Context& c, const toml::node& node, PadKind& out)
{
    return read_enum(c, node, out, &read_pad_kind, "enum PadKind");
}
bool read_value(Context& c, const toml::node& node, MonitorMode& out)
{
    return read_enum(c, node, out, &read_monitor_mode, "enum MonitorMode");
}
bool read_value(Context& c, const toml::node& node, MonitorBackend& out)
{
    return read_enum(c, node, out, &read_monitor_backend, "enum MonitorBackend");
}
bool read_value(Context& c, const toml::node& node, MonitorPosition& out)
{
    return read_enum(c, node, out, &read_monitor_position, "enum MonitorPosition");
}

// Hands the wrapped JSON to the config_toml overload, which takes a value of any TOML type and
// does not fail.
bool read_value(Context& c, const toml::node& node, JsonValue& out) { return read_value(c, node, out.get()); }

// Reads two levels, add-on id and then setting key: `a = 1` under the id `x` ends up as
// out["x"]["a"]. Both levels must be tables, but a setting itself may have any TOML type because
// it is stored as JSON.
bool read_value(Context& c, const toml::node& node, AddonValues& out)
{
    auto table = node.as_table();
    if (!table)
        return invalid_type(c, node, "a map");
    out.clear();
    for (const auto& [id, value] : entries_in_file_order(*table)) {
        auto settings_table = value->as_table();
        if (!settings_table)
            return invalid_type(c, *value, "a map");
        AddonSettings settings;
        // Plain table order is enough here: converting a setting cannot fail, so there is no first
        // error to choose.
        for (auto&& [key, setting] : *settings_table)
            settings[std::string(key.str())] = to_json(setting);
        out[std::string(id)] = std::move(settings);
    }
    return true;
}

template<typename Record>
bool read_value(Context& c, const toml::node& node, std::vector<Record>& out)
{
    auto array = node.as_array();
    if (!array)
        return invalid_type(c, node, "a sequence");
    // The list from the file replaces what was in `out`; it is not added to it.
    out.clear();
    for (const auto& element : *array) {
        // Each element starts from a fresh record, so a key left out of one element cannot take
        // its value from the element before.
        Record record {};
        if (!read_value(c, element, record))
            return false;
        out.push_back(std::move(record));
    }
    return true;
}

bool read_value(Context& c, const toml::node& node, ViiperCfg& out)
{
    // Built once, on the first call, and shared by later ones. The entries hold member pointers,
    // not pointers into a particular record, so one list serves every object of the type.
    static const std::vector<Field<ViiperCfg>> fields {
        field("enabled", &ViiperCfg::enabled),
        field("auto_start", &ViiperCfg::auto_start),
        field("bin", &ViiperCfg::bin),
        field("api_addr", &ViiperCfg::api_addr),
        field("usb_addr", &ViiperCfg::usb_addr),
        field("password", &ViiperCfg::password),
        field("default_pad", &ViiperCfg::default_pad),
        field("source", &ViiperCfg::source),
    };
    // Starts the section from the struct's own defaults, so a table that gives just `enabled`
    // leaves the other members at those defaults, whatever the caller had in `out`.
    out = ViiperCfg {};
    return read_record(c, node, out, { "struct ViiperCfg" }, fields);
}

bool read_value(Context& c, const toml::node& node, MonitorCfg& out)
{
    static const std::vector<Field<MonitorCfg>> fields {
        field("mode", &MonitorCfg::mode),
        field("backend", &MonitorCfg::backend),
        field("position", &MonitorCfg::position),
        field("output", &MonitorCfg::output),
        field("width", &MonitorCfg::width),
        field("height", &MonitorCfg::height),
        field("fps", &MonitorCfg::fps),
        field("quality", &MonitorCfg::quality),
    };
    out = MonitorCfg {};
    return read_record(c, node, out, { "struct MonitorCfg" }, fields);
}

bool read_value(Context& c, const toml::node& node, NotificationsCfg& out)
{
    static const std::vector<Field<NotificationsCfg>> fields {
        field("enabled", &NotificationsCfg::enabled),
        field("own_service", &NotificationsCfg::own_service),
    };
    out = NotificationsCfg {};
    return read_record(c, node, out, { "struct NotificationsCfg" }, fields);
}

bool read_value(Context& c, const toml::node& node, AudioCfg& out)
{
    static const std::vector<Field<AudioCfg>> fields {
        field("enabled", &AudioCfg::enabled),
        field("allow_remote", &AudioCfg::allow_remote),
        field("rate", &AudioCfg::rate),
        field("channels", &AudioCfg::channels),
        field("visualizer", &AudioCfg::visualizer),
    };
    out = AudioCfg {};
    return read_record(c, node, out, { "struct AudioCfg" }, fields);
}

bool read_value(Context& c, const toml::node& node, AddonsCfg& out)
{
    static const std::vector<Field<AddonsCfg>> fields {
        field("enabled", &AddonsCfg::enabled),
        field("values", &AddonsCfg::values),
        field("repos", &AddonsCfg::repos),
    };
    // Like the other sections, this starts over from the struct's defaults; `values` and `repos`
    // keep them when the table does not name them.
    out = AddonsCfg {};
    return read_record(c, node, out, { "struct AddonsCfg" }, fields);
}

bool read_value(Context& c, const toml::node& node, HaCategory& out)
{
    // `out` is not reset as it is for the sections: the vector reader passes in a new record for
    // each element. Required entries must stay ahead of optional ones, because the array form
    // compares the length with nothing but their count.
    static const std::vector<Field<HaCategory>> fields {
        field("id", &HaCategory::id, true),
        field("name", &HaCategory::name, true),
        field("entities", &HaCategory::entities),
    };
    return read_record(c, node, out, { "struct HaCategory", "struct HaCategory with 3 elements" }, fields);
}

bool read_value(Context& c, const toml::node& node, HaPresetAction& out)
{
    // With one required field, an array holding just the entity id is a complete action; `service`
    // and `data` then keep the struct's defaults.
    static const std::vector<Field<HaPresetAction>> fields {
        field("entity_id", &HaPresetAction::entity_id, true),
        field("service", &HaPresetAction::service),
        field("data", &HaPresetAction::data),
    };
    return read_record(c, node, out, { "struct HaPresetAction", "struct HaPresetAction with 3 elements" }, fields);
}

bool read_value(Context& c, const toml::node& node, HaPreset& out)
{
    static const std::vector<Field<HaPreset>> fields {
        field("id", &HaPreset::id, true),
        field("name", &HaPreset::name, true),
        field("icon", &HaPreset::icon),
        field("actions", &HaPreset::actions),
    };
    // An error inside one preset, down to a single bad value in its actions, comes back as false
    // through each caller and makes the whole configuration unreadable; bad elements are not
    // dropped one by one.
    return read_record(c, node, out, { "struct HaPreset", "struct HaPreset with 4 elements" }, fields);
}

bool read_value(Context& c, const toml::node& node, HaCfg& out)
{
    static const std::vector<Field<HaCfg>> fields {
        field("url", &HaCfg::url),
        field("token", &HaCfg::token),
        field("favorites", &HaCfg::favorites),
        field("categories", &HaCfg::categories),
        field("presets", &HaCfg::presets),
    };
    out = HaCfg {};
    return read_record(c, node, out, { "struct HaCfg" }, fields);
}

bool read_value(Context& c, const toml::node& node, ClientRecord& out)
{
    // All four keys are required, so an array needs at least four elements, and a table without
    // `last_seen_ms` is refused even when the rest is complete.
    static const std::vector<Field<ClientRecord>> fields {
        field("id", &ClientRecord::id, true),
        field("name", &ClientRecord::name, true),
        field("paired_at", &ClientRecord::paired_at, true),
        field("last_seen_ms", &ClientRecord::last_seen_ms, true),
    };
    return read_record(c, node, out, { "struct ClientRecord", "struct ClientRecord with 4 elements" }, fields);
}

bool read_root(Context& c, const toml::table& root, DaemonConfig& out)
{
    // No entry is required, so an empty file is valid and yields the defaults. Marking a new key
    // as required would make existing files without it fail to load.
    static const std::vector<Field<DaemonConfig>> fields {
        field("name", &DaemonConfig::name),
        field("daemon_id", &DaemonConfig::daemon_id),
        field("api_port", &DaemonConfig::api_port),
        field("input_port", &DaemonConfig::input_port),
        field("api_password_hash", &DaemonConfig::api_password_hash),
        field("api_token", &DaemonConfig::api_token),
        field("setup_done", &DaemonConfig::setup_done),
        field("lang", &DaemonConfig::lang),
        field("dark", &DaemonConfig::dark),
        field("autostart", &DaemonConfig::autostart),
        field("tray", &DaemonConfig::tray),
        field("allow_public", &DaemonConfig::allow_public),
        field("started_once", &DaemonConfig::started_once),
        field("viiper", &DaemonConfig::viiper),
        field("monitor", &DaemonConfig::monitor),
        field("notifications", &DaemonConfig::notifications),
        field("audio", &DaemonConfig::audio),
        field("ha", &DaemonConfig::ha),
        field("update_remote", &DaemonConfig::update_remote),
        field("clients", &DaemonConfig::clients),
        field("addons", &DaemonConfig::addons),
    };
    // Starts from default_config(), not from a bare DaemonConfig, so an absent `daemon_id` or
    // `api_token` is filled with a new random value. A key given as an empty string overwrites
    // that value with the empty one, which load_config then replaces.
    out = default_config();
    return read_record(c, root, out, { "struct DaemonConfig" }, fields);
}

// The place of a byte offset as the TOML reader gives it: line and column (in characters) from 1.
toml::source_region region_at(std::string_view text, size_t offset)
{
    // substr cuts an offset past the end back to the end of the text, so the region then points
    // just behind the last character.
    auto before = text.substr(0, offset);
    size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    auto line = static_cast<toml::source_index>(std::count(before.begin(), before.end(), '\n') + 1);
    // Skips UTF-8 continuation bytes, whose top two bits are 10, so a two-byte letter takes one
    // column.
    auto column = static_cast<toml::source_index>(
        std::count_if(before.begin() + static_cast<std::ptrdiff_t>(line_start), before.end(),
            [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; })
        + 1);
    // Begin and end are equal, which error_report draws as a single caret.
    return { .begin = { line, column }, .end = { line, column } };
}

}  // namespace

Result<ConfigRead> read_config_text(std::string_view toml_text)
{
    // Runs on the raw text before parsing, so a document nested too deep reaches neither the
    // parser nor to_json, which calls itself once for each level.
    if (auto deep = find_toml_depth_excess(toml_text)) {
        return make_error(config_toml::error_report(toml_text, region_at(toml_text, *deep),
            "nested deeper than " + std::to_string(k_max_toml_depth) + " levels"));
    }
    toml::table root;
    try {
        root = toml::parse(toml_text, std::string_view {});
    } catch (const toml::parse_error& error) {
        // The parser's exception ends here; callers see syntax errors and type errors alike as a
        // failed Result with the same report layout.
        return make_error(config_toml::error_report(toml_text, error.source(), error.description()));
    }
    Context context;
    ConfigRead out;
    // The failure is dereferenced without a test, so a reader that returns false must have
    // recorded one through c.fail first.
    if (!read_root(context, root, out.config))
        return make_error(config_toml::error_report(toml_text, context.failure->where, context.failure->message));
    // Looks at the parsed text and not at out.config, where default_config() has already put
    // random values that would hide an absent key.
    auto given = [&](std::string_view key) {
        auto text = root[key].value<std::string>();
        return text && !text->empty();
    };
    // With `api_token = ""` the flag becomes true, and load_config generates a token and saves the
    // file at once.
    out.identity_missing = !given("daemon_id") || !given("api_token");
    return out;
}

// Drops the identity flag, so the caller cannot tell whether the id and token came from the text
// or were generated during this call. The explicit move is needed because a member of a local is
// not moved by a plain return.
Result<DaemonConfig> read_daemon_config(std::string_view toml_text)
{
    auto read = TRY(read_config_text(toml_text));
    return std::move(read.config);
}

}  // namespace trv
