#include "ha/lib/ha_client.hpp"

#include "trv/ids.hpp"
#include "trv/json_list.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace trv {

namespace {

// The states that count as "on" when lamps are captured.
constexpr std::string_view k_lit_states[] = { "on", "home", "open", "playing", "opening", "closing", "unlocked" };

// A blank name becomes the default with the record's position; a blank id a fresh random one.
void fill_blank_name_and_id(std::string& name, std::string& id, std::string_view default_name, size_t position)
{
    name = trim_copy(name);
    if (name.empty())
        name = std::string(default_name) + " " + std::to_string(position);
    if (trim(id).empty())
        id = random_hex(8);
}

// A JSON number without sign, fraction or exponent (built values may hold it as a signed integer).
bool is_count(const nlohmann::json& value)
{
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

uint64_t capped(const nlohmann::json& value, uint64_t cap)
{
    return is_count(value) ? std::min(value.get<uint64_t>(), cap) : 0;
}

// The colour a lamp shows, as the one key light.turn_on takes for it: its colour mode names the key. A
// lamp in colour-temperature mode also reports computed hs/rgb/xy colours, and turn_on refuses two.
enum class LampColour { None, Temperature, Rgb, Either };

LampColour colour_of_mode(const nlohmann::json& attributes)
{
    auto mode = attributes.find("color_mode");
    if (mode == attributes.end() || !mode->is_string())
        return LampColour::Either;  // a server too old to report the mode
    std::string_view name = mode->get_ref<const std::string&>();
    if (name == "color_temp")
        return LampColour::Temperature;
    for (std::string_view colour : { "hs", "xy", "rgb", "rgbw", "rgbww" }) {
        if (name == colour)
            return LampColour::Rgb;
    }
    return LampColour::None;  // "brightness", "onoff", "white" and modes yet unknown carry no colour
}

nlohmann::json lamp_look(const nlohmann::json& attributes)
{
    nlohmann::json data = nlohmann::json::object();
    if (!attributes.is_object())
        return data;
    // The exact level: a percentage rounds 1..2 down to 0, and brightness 0 switches the lamp off.
    if (auto found = attributes.find("brightness"); found != attributes.end() && is_count(*found))
        data["brightness"] = std::max<uint64_t>(capped(*found, 255), 1);
    LampColour colour = colour_of_mode(attributes);
    auto kelvin = attributes.find("color_temp_kelvin");
    bool has_kelvin = kelvin != attributes.end() && is_count(*kelvin);
    if (has_kelvin && (colour == LampColour::Temperature || colour == LampColour::Either)) {
        data["color_temp_kelvin"] = static_cast<uint32_t>(kelvin->get<uint64_t>());
        return data;
    }
    auto rgb = attributes.find("rgb_color");
    if ((colour == LampColour::Rgb || colour == LampColour::Either) && rgb != attributes.end() && rgb->is_array() && rgb->size() >= 3)
        data["rgb_color"] = { capped((*rgb)[0], 255), capped((*rgb)[1], 255), capped((*rgb)[2], 255) };
    return data;
}

// The keys of light.turn_on's one exclusive colour group, the preferred first.
constexpr std::string_view k_colour_keys[] = { "color_temp_kelvin", "rgb_color", "hs_color", "xy_color", "rgbw_color",
    "rgbww_color", "color_name", "color_temp", "kelvin", "white" };

// Service data as turn_on takes it: one colour key at most, and a stored level of 0 % (which would
// switch the lamp off) sent as the lowest lit level.
nlohmann::json lamp_call_data(nlohmann::json data)
{
    if (!data.is_object())
        return data;
    bool kept = false;
    for (std::string_view key : k_colour_keys) {
        auto found = data.find(key);
        if (found == data.end())
            continue;
        if (kept)
            data.erase(found);
        kept = true;
    }
    if (auto pct = data.find("brightness_pct"); pct != data.end() && pct->is_number() && pct->get<double>() == 0) {
        data.erase(pct);
        data["brightness"] = 1;
    }
    return data;
}

}  // namespace

std::vector<HaPreset> normalize_ha_preset_list(std::vector<HaPreset> presets)
{
    if (presets.size() > k_ha_max_presets)
        presets.resize(k_ha_max_presets);
    for (size_t i = 0; i < presets.size(); ++i) {
        HaPreset& preset = presets[i];
        fill_blank_name_and_id(preset.name, preset.id, "Сценарий", i + 1);
        std::erase_if(preset.actions, [](HaPresetAction& action) { return !ha_service_allowed(action); });
        if (preset.actions.size() > k_ha_max_preset_actions)
            preset.actions.resize(k_ha_max_preset_actions);
    }
    return presets;
}

std::vector<HaCategory> normalize_ha_category_list(std::vector<HaCategory> categories)
{
    if (categories.size() > k_ha_max_categories)
        categories.resize(k_ha_max_categories);
    for (size_t i = 0; i < categories.size(); ++i) {
        HaCategory& category = categories[i];
        fill_blank_name_and_id(category.name, category.id, "Категория", i + 1);
        std::unordered_set<std::string_view> seen;
        std::vector<std::string> kept;
        for (const auto& entity : category.entities) {
            std::string_view id = trim(entity);
            if (!id.empty() && seen.insert(id).second && kept.size() < k_ha_max_category_entities)
                kept.push_back(entity);
        }
        category.entities = std::move(kept);
    }
    return categories;
}

std::vector<HaPresetAction> capture_light_preset(const std::vector<HaEntity>& entities)
{
    std::vector<HaPresetAction> actions;
    for (const auto& entity : entities) {
        if (entity_domain(entity.entity_id) != "light")
            continue;
        if (std::find(std::begin(k_lit_states), std::end(k_lit_states), entity.state) == std::end(k_lit_states))
            continue;
        actions.push_back({ .entity_id = entity.entity_id, .service = "turn_on", .data = lamp_look(entity.attributes) });
    }
    return actions;
}

std::optional<HaCall> ha_preset_call(HaPresetAction action)
{
    if (!ha_service_allowed(action))
        return std::nullopt;
    std::string domain(entity_domain(action.entity_id));
    nlohmann::json data = domain == "light" ? lamp_call_data(std::move(action.data.get())) : std::move(action.data.get());
    return HaCall {
        .domain = std::move(domain),
        .service = std::move(action.service),
        .data = std::move(data),
        .target = { { "entity_id", std::move(action.entity_id) } },
    };
}

void write_json(JsonWriter& w, const HaEntity& entity)
{
    w.begin_object();
    w.field("entity_id", entity.entity_id);
    w.field("state", entity.state);
    w.field("attributes", entity.attributes);
    w.field("last_changed", entity.last_changed);
    w.field("last_updated", entity.last_updated);
    w.field("area", entity.area);
    w.end_object();
}

void write_json(JsonWriter& w, const HaView& view)
{
    w.begin_object();
    w.field("title", view.title);
    w.field("path", view.path);
    w.field("icon", view.icon);
    w.key("entities");
    write_json_list(w, view.entities);
    w.end_object();
}

void write_json(JsonWriter& w, const HaCategory& category)
{
    w.begin_object();
    w.field("id", category.id);
    w.field("name", category.name);
    w.key("entities");
    write_json_list(w, category.entities);
    w.end_object();
}

void write_json(JsonWriter& w, const HaPresetAction& action)
{
    w.begin_object();
    w.field("entity_id", action.entity_id);
    w.field("service", action.service);
    w.field("data", action.data.get());
    w.end_object();
}

void write_json(JsonWriter& w, const HaPreset& preset)
{
    w.begin_object();
    w.field("id", preset.id);
    w.field("name", preset.name);
    w.field("icon", preset.icon);
    w.key("actions");
    write_json_list(w, preset.actions);
    w.end_object();
}

}  // namespace trv
