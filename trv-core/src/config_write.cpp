// Writing "daemon.toml": every key in declaration order, plain keys of a table ahead of its sub-tables,
// lists of records as arrays of tables, JSON values as lines or nested tables.
#include "trv/config.hpp"
#include "trv/toml_emitter.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

// Has to run before the first table_header: TOML gives a plain key to the latest header above it,
// so only here do these keys belong to the root table.
void write_top_level_keys(TomlEmitter& e, const DaemonConfig& c)
{
    e.string("name", c.name);
    e.string("daemon_id", c.daemon_id);
    e.integer("api_port", c.api_port);
    e.integer("input_port", c.input_port);
    e.string("api_password_hash", c.api_password_hash);
    e.string("api_token", c.api_token);
    e.boolean("setup_done", c.setup_done);
    e.string("lang", c.lang);
    e.boolean("dark", c.dark);
    e.boolean("autostart", c.autostart);
    e.boolean("tray", c.tray);
    e.boolean("allow_public", c.allow_public);
    e.boolean("started_once", c.started_once);
    // Plain keys that follow the sections in declaration order must stay above the first header.
    e.string("update_remote", c.update_remote);
    // An empty list yields no [[clients]] header later, so the key is written here as an empty
    // array while the root is still open. With clients present it must be absent, because TOML
    // refuses an array of tables under a name already set to a plain array.
    if (c.clients.empty())
        e.line("clients", "[]");
}

void write_viiper_cfg(TomlEmitter& e, const ViiperCfg& s)
{
    e.table_header({ "viiper" });
    e.boolean("enabled", s.enabled);
    e.boolean("auto_start", s.auto_start);
    e.string("bin", s.bin);
    e.string("api_addr", s.api_addr);
    e.string("usb_addr", s.usb_addr);
    e.string("password", s.password);
    e.string("default_pad", to_name(s.default_pad));
    e.string("source", s.source);
}

void write_monitor_cfg(TomlEmitter& e, const MonitorCfg& s)
{
    e.table_header({ "monitor" });
    e.string("mode", to_name(s.mode));
    e.string("backend", to_name(s.backend));
    e.string("position", to_name(s.position));
    e.string("output", s.output);
    e.integer("width", s.width);
    e.integer("height", s.height);
    e.integer("fps", s.fps);
    e.integer("quality", s.quality);
}

void write_notifications_cfg(TomlEmitter& e, const NotificationsCfg& s)
{
    e.table_header({ "notifications" });
    e.boolean("enabled", s.enabled);
    e.boolean("own_service", s.own_service);
}

void write_audio_cfg(TomlEmitter& e, const AudioCfg& s)
{
    e.table_header({ "audio" });
    e.boolean("enabled", s.enabled);
    e.boolean("allow_remote", s.allow_remote);
    e.integer("rate", s.rate);
    e.integer("channels", s.channels);
    e.boolean("visualizer", s.visualizer);
}

void write_ha_presets(TomlEmitter& e, const std::vector<HaPreset>& presets)
{
    const std::vector<std::string> preset_path { "ha", "presets" };
    const std::vector<std::string> action_path { "ha", "presets", "actions" };
    // A [[ha.presets.actions]] header attaches to the latest [[ha.presets]], so each preset is
    // finished before the next one starts. Presets with two and one actions give the headers
    // preset, action, action, preset, action.
    for (const auto& preset : presets) {
        e.array_table_header(preset_path);
        e.string("id", preset.id);
        e.string("name", preset.name);
        e.string("icon", preset.icon);
        if (preset.actions.empty())
            e.line("actions", "[]");
        for (const auto& action : preset.actions) {
            e.array_table_header(action_path);
            e.string("entity_id", action.entity_id);
            e.string("service", action.service);
            // Comes last because the data may open tables below the action, and a plain key after
            // those would land in them.
            e.json_value(action_path, "data", toml_representable(action.data.get()));
        }
    }
}

void write_ha_cfg(TomlEmitter& e, const HaCfg& s)
{
    e.table_header({ "ha" });
    e.string("url", s.url);
    e.string("token", s.token);
    e.string_list("favorites", s.favorites);
    // Both empty arrays are written while [ha] is the current table. After the first
    // [[ha.categories]] header, a "presets" line would become a key of that category.
    if (s.categories.empty())
        e.line("categories", "[]");
    if (s.presets.empty())
        e.line("presets", "[]");
    for (const auto& category : s.categories) {
        e.array_table_header({ "ha", "categories" });
        e.string("id", category.id);
        e.string("name", category.name);
        e.string_list("entities", category.entities);
    }
    write_ha_presets(e, s.presets);
}

void write_clients(TomlEmitter& e, const std::vector<ClientRecord>& clients)
{
    for (const auto& client : clients) {
        e.array_table_header({ "clients" });
        e.string("id", client.id);
        e.string("name", client.name);
        e.unsigned_integer("paired_at", client.paired_at);
        e.unsigned_integer("last_seen_ms", client.last_seen_ms);
    }
}

void write_addon_values(TomlEmitter& e, const AddonValues& values)
{
    // Without settings the loop below writes nothing, so a bare header keeps "values" in the file
    // as an empty table.
    if (values.empty()) {
        e.table_header({ "addons", "values" });
        return;
    }
    for (const auto& [id, settings] : values) {
        auto object = nlohmann::json::object();
        for (const auto& [key, value] : settings)
            object[key] = value;
        // Conversion comes before the header decision, so that the check and json_members work on
        // the same object.
        object = toml_representable(object);
        std::vector<std::string> path { "addons", "values", id };
        // Readers create the addon's table from its deeper headers, so it needs a header of its own
        // only to hold plain lines or to stand for empty settings.
        bool has_lines = object.empty();
        // An object such as {"a": 1, "b": {"c": 2}} needs the header because of "a". With only "b"
        // it is left out, since the deeper header implies it.
        for (const auto& [key, value] : object.items())
            has_lines = has_lines || !(value.is_object() || is_table_array(value));
        if (has_lines)
            e.table_header(path);
        e.json_members(path, object);
    }
}

void write_addons_cfg(TomlEmitter& e, const AddonsCfg& s)
{
    // The two lists must precede write_addon_values, whose headers would otherwise take them in.
    e.table_header({ "addons" });
    e.string_list("enabled", s.enabled);
    e.string_list("repos", s.repos);
    write_addon_values(e, s.values);
}

}  // namespace

// Top-level keys come first because the root table cannot be reopened. The sections after them
// start with full header paths, so none depends on the table left open by the one before.
std::string write_daemon_config(const DaemonConfig& config)
{
    TomlEmitter e;
    write_top_level_keys(e, config);
    write_viiper_cfg(e, config.viiper);
    write_monitor_cfg(e, config.monitor);
    write_notifications_cfg(e, config.notifications);
    write_audio_cfg(e, config.audio);
    write_ha_cfg(e, config.ha);
    write_clients(e, config.clients);
    write_addons_cfg(e, config.addons);
    return e.take();
}

}  // namespace trv
