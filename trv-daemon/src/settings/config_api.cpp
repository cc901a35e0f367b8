/*
 * Turns the configuration into the JSON a client sees and merges a client's JSON back into it. A
 * read builds its view from a snapshot. A change runs in a fixed order: parse the body, refuse
 * VIIPER addresses that are not local, merge and save as one step, then apply autostart and the
 * favourites, and answer with a view of a new snapshot. The readers of single values share one
 * rule: a missing key or a value of the wrong kind leaves the field as it was.
 */
#include "settings/config_api.hpp"
#include "autostart/autostart.hpp"

#include "ha/ha.hpp"
#include "monitor/screen_settings.hpp"
#include "pads/viiper_server_process.hpp"
#include "server/reply.hpp"
#include "settings/lib/daemon_name.hpp"
#include "state.hpp"
#include "trv/config.hpp"
#include "trv/i18n.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <limits>
#include <optional>

namespace trv {

namespace {

using Json = nlohmann::json;

// The published members are listed by hand, so one added to ClientRecord stays out of the reply
// until it is added here too.
Json client_view(const ClientRecord& client)
{
    return Json { { "id", client.id }, { "last_seen_ms", client.last_seen_ms }, { "name", client.name },
        { "paired_at", client.paired_at } };
}

// The address goes out but the token does not. `configured` needs both, so an address saved
// without a token still reads as false.
Json ha_view(const HaCfg& ha)
{
    Json categories = Json::array();
    for (const auto& category : ha.categories)
        categories.push_back(Json { { "entities", category.entities }, { "id", category.id }, { "name", category.name } });
    Json presets = Json::array();
    for (const auto& preset : ha.presets) {
        Json actions = Json::array();
        for (const auto& action : preset.actions)
            actions.push_back(Json { { "data", action.data.get() }, { "entity_id", action.entity_id }, { "service", action.service } });
        presets.push_back(Json { { "actions", std::move(actions) }, { "icon", preset.icon }, { "id", preset.id },
            { "name", preset.name } });
    }
    return Json {
        { "categories", std::move(categories) },
        { "configured", !ha.url.empty() && !ha.token.empty() },
        { "favorites", ha.favorites },
        { "presets", std::move(presets) },
        { "url", ha.url },
    };
}

// Each password shows only as a `password_set` flag that tells whether it is empty. A new secret
// needs the same treatment here, because this view is what the route sends back.
Json config_view(const DaemonConfig& config)
{
    Json clients = Json::array();
    for (const auto& client : config.clients)
        clients.push_back(client_view(client));
    const auto& monitor = config.monitor;
    const auto& viiper = config.viiper;
    // A folder path may hold bytes that are not UTF-8, and the JSON library by default throws when
    // it serialises such a string, so the path goes through utf8_lossy first.
    return Json {
        { "allow_public", config.allow_public },
        { "api_port", config.api_port },
        { "autostart", config.autostart },
        { "clients", std::move(clients) },
        { "config_dir", utf8_lossy(config_dir().string()) },
        { "daemon_id", config.daemon_id },
        { "dark", config.dark },
        { "ha", ha_view(config.ha) },
        { "input_port", config.input_port },
        { "lang", config.lang },
        { "monitor", Json {
            { "backend", to_name(monitor.backend) },
            { "fps", monitor.fps },
            { "height", monitor.height },
            { "mode", to_name(monitor.mode) },
            { "output", monitor.output },
            { "quality", monitor.quality },
            { "width", monitor.width },
        } },
        { "name", config.name },
        { "notifications", Json { { "enabled", config.notifications.enabled }, { "own_service", config.notifications.own_service } } },
        { "password_set", !config.api_password_hash.empty() },
        { "setup_done", config.setup_done },
        { "viiper", Json {
            { "api_addr", viiper.api_addr },
            { "auto_start", viiper.auto_start },
            { "default_pad", to_name(viiper.default_pad) },
            { "enabled", viiper.enabled },
            { "password_set", !viiper.password.empty() },
            { "usb_addr", viiper.usb_addr },
        } },
    };
}

// The member of `object` named `key` when it exists, else nothing.
const Json* member(const Json& object, const char* key)
{
    // For a value that is not an object find() gives end(), so the caller gets null and no
    // exception. The pointer leads into `object` and is valid only as long as that lives
    // unchanged.
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Only a JSON true or false counts: 1 or "true" leaves the field unchanged.
void take_bool(const Json& object, const char* key, bool& field)
{
    if (auto value = member(object, key); value && value->is_boolean())
        field = value->get<bool>();
}

// An empty string is still a string and is stored like any other.
void take_string(const Json& object, const char* key, std::string& field)
{
    if (auto value = member(object, key); value && value->is_string())
        field = value->get<std::string>();
}

// A plain non-negative integer (no sign, fraction or exponent) that fits the field; anything larger is
// a bad value like any other, not cut down to its low bits.
template<typename Unsigned>
void take_unsigned(const Json& object, const char* key, Unsigned& field)
{
    auto value = member(object, key);
    if (!value || !value->is_number_unsigned())
        return;
    auto number = value->get<uint64_t>();
    // The comparison is made on the 64-bit value, before the cast. For a 16-bit field 65535 is
    // stored, while 65536 would wrap to 0 and is therefore skipped.
    if (number <= std::numeric_limits<Unsigned>::max())
        field = static_cast<Unsigned>(number);
}

// `read` gets the raw JSON value and decides alone which kinds and names it accepts; when it
// fails, the field keeps its old value.
template<typename Enum, typename Reader>
void take_enum(const Json& object, const char* key, Enum& field, Reader read)
{
    auto value = member(object, key);
    if (!value)
        return;
    if (auto parsed = read(*value); parsed.ok())
        field = *parsed;
}

void apply_monitor(const Json& body, MonitorCfg& monitor)
{
    take_enum(body, "mode", monitor.mode, read_monitor_mode_value);
    take_enum(body, "backend", monitor.backend, read_monitor_backend_value);
    take_string(body, "output", monitor.output);
    take_unsigned(body, "width", monitor.width);
    take_unsigned(body, "height", monitor.height);
    take_unsigned(body, "fps", monitor.fps);
    take_unsigned(body, "quality", monitor.quality);
    // Clamping comes last so that it sees the final mix of new and kept values. A body with only
    // "width" is still checked together with the stored height.
    monitor = clamp_screen_settings(std::move(monitor));
}

// Stores the addresses without checking them: refused_viiper_address has to pass the same body
// first. The password is not read here, so a request that sends one does not change it.
void apply_viiper(const Json& body, ViiperCfg& viiper)
{
    take_bool(body, "enabled", viiper.enabled);
    take_bool(body, "auto_start", viiper.auto_start);
    take_string(body, "api_addr", viiper.api_addr);
    take_string(body, "usb_addr", viiper.usb_addr);
    take_enum(body, "default_pad", viiper.default_pad, read_pad_kind_value);
}

// VIIPER is started on the configured addresses: one that is not this computer's own would open it to the
// network. The refusal of the first such address in the body, or nothing.
std::optional<std::string> refused_viiper_address(const Json& body, Language lang)
{
    // A body or "viiper" value that is not an object passes, because apply_patch takes nothing
    // from it either.
    auto viiper = body.is_object() ? member(body, "viiper") : nullptr;
    if (!viiper || !viiper->is_object())
        return std::nullopt;
    // The order decides which refusal is given: with two bad addresses the reply names "api_addr".
    // A value that is not a string is passed over here, as take_string will skip it later.
    for (const char* key : { "api_addr", "usb_addr" }) {
        auto value = member(*viiper, key);
        if (value && value->is_string() && !is_local_viiper_address(value->get_ref<const std::string&>()))
            return nonlocal_viiper_address_text(lang, key, value->get_ref<const std::string&>());
    }
    return std::nullopt;
}

// Merges into `config` the keys named here and ignores the rest without an error, so "api_port" or
// "daemon_id" in a body has no effect.
void apply_patch(const Json& body, DaemonConfig& config)
{
    if (!body.is_object())
        return;
    // The name goes through the shared name rule instead of take_string: a name of blanks comes
    // back empty and the stored one stays.
    if (auto name = member(body, "name"); name && name->is_string()) {
        auto named = daemon_name_from(name->get_ref<const std::string&>());
        if (!named.empty())
            config.name = std::move(named);
    }
    take_string(body, "lang", config.lang);
    take_bool(body, "dark", config.dark);
    take_bool(body, "autostart", config.autostart);
    take_bool(body, "allow_public", config.allow_public);
    // Nested objects are merged key by key, not replaced: { "notifications": { "enabled": false }
    // } leaves "own_service" alone.
    if (auto notifications = member(body, "notifications"); notifications && notifications->is_object()) {
        take_bool(*notifications, "enabled", config.notifications.enabled);
        take_bool(*notifications, "own_service", config.notifications.own_service);
    }
    if (auto monitor = member(body, "monitor"); monitor && monitor->is_object())
        apply_monitor(*monitor, config.monitor);
    if (auto viiper = member(body, "viiper"); viiper && viiper->is_object())
        apply_viiper(*viiper, config.viiper);
}

}  // namespace

Json config_view_json(const SharedConfig& config) { return config_view(config_snapshot(config)); }

// Every failing step returns at once: 400 for an unreadable body or a refused address, 500 for a
// failed save. The steps after the save therefore run only for settings that were stored.
HttpReply handle_config(SharedState& state, HttpRequest& request)
{
    auto body = read_body(request);
    if (!body.ok())
        return respond_error(400, body.error());

    // This check stands before the change so that a body with a good name and a refused address
    // alters nothing at all.
    if (auto refused = refused_viiper_address(*body, parse_language(config_snapshot(*state.config).lang)))
        return respond_error(400, *refused);
    // A failed save takes the change back, so the reply, the running daemon and the file agree.
    auto saved = change_config_and_save(*state.config, [&](DaemonConfig& config) { apply_patch(*body, config); });
    if (!saved.ok())
        return respond_error(500, saved.error());

    // Autostart is applied only when the body carries it as a boolean, and then even if the value
    // equals the stored one. A body that is not an object gives no member here.
    if (auto autostart = member(*body, "autostart"); autostart && autostart->is_boolean())
        apply_autostart(autostart->get<bool>(), *state.log);

    // apply_patch does not touch the favourites; the stored list is handed over again after each
    // successful change, once the configuration step is finished.
    set_ha_favorites(*state.ha, config_snapshot(*state.config).ha.favorites);
    // A new snapshot is read, so the client sees what was really stored: a clamped size or a
    // skipped value shows here, and so may a change another request made in between.
    return respond_json_value(200, config_view_json(*state.config));
}

}  // namespace trv
