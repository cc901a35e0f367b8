/*
 * Brings lists of presets and categories within fixed limits, turns the state of lit lamps into
 * preset actions, and writes these records as JSON. Both normalizers take their list by value and
 * return the repaired one: they cut it to its limit first, then fill blank names and ids, then
 * filter what each record holds. Capture goes from entities to actions and leaves the choice of
 * attributes to lamp_look. The JSON writers nest, so a preset hands its actions on to the list
 * writer. Nothing here keeps state between calls.
 */
#include "trv/ha.hpp"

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
    // Only the test uses the trimmed id; an id that is not blank stays exactly as given, unlike
    // the name, which is stored trimmed.
    if (trim(id).empty())
        id = random_hex(8);
}

// A JSON number without sign, fraction or exponent (built values may hold it as a signed integer).
bool is_count(const nlohmann::json& value)
{
    // The unsigned test has to come first: an unsigned value beyond the int64_t range would turn
    // negative in the second test and be refused.
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

uint64_t capped(const nlohmann::json& value, uint64_t cap)
{
    // With a cap of 255, 300 gives 255, while -1, 2.5 or a string gives 0.
    return is_count(value) ? std::min(value.get<uint64_t>(), cap) : 0;
}

// An attribute that is absent or of the wrong type leaves its key out, so the result may be an
// empty object but is never null.
nlohmann::json lamp_look(const nlohmann::json& attributes)
{
    nlohmann::json data = nlohmann::json::object();
    if (!attributes.is_object())
        return data;
    if (auto found = attributes.find("brightness"); found != attributes.end() && is_count(*found)) {
        // A brightness of 128 gives 128 / 255 * 100 = 50.2, which rounds to 50 percent.
        float share = static_cast<float>(capped(*found, 255)) / 255.0f * 100.0f;
        data["brightness_pct"] = std::clamp<long>(std::lround(share), 0, 100);
    }
    if (auto found = attributes.find("color_temp_kelvin"); found != attributes.end() && is_count(*found))
        data["color_temp_kelvin"] = static_cast<uint32_t>(found->get<uint64_t>());
    // Elements past the third are ignored, and a bad channel does not reject the colour: [300, 10,
    // -1] becomes [255, 10, 0].
    if (auto found = attributes.find("rgb_color"); found != attributes.end() && found->is_array() && found->size() >= 3)
        data["rgb_color"] = { capped((*found)[0], 255), capped((*found)[1], 255), capped((*found)[2], 255) };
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
        // Filtering before the cut keeps refused actions from using up places that allowed ones
        // could take.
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
        // The set holds views into category.entities, so those strings must stay untouched until
        // the loop ends; that is why the survivors are copied into a separate list.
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
        // A lamp in another state, such as "off", yields no action at all, so the captured preset
        // says nothing about it.
        if (std::find(std::begin(k_lit_states), std::end(k_lit_states), entity.state) == std::end(k_lit_states))
            continue;
        actions.push_back({ .entity_id = entity.entity_id, .service = "turn_on", .data = lamp_look(entity.attributes) });
    }
    return actions;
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
    // The key must be followed at once by its value, here the whole array.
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
    w.field("data", action.data);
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
