/*
 * Holds the page's rules as plain functions over entities, categories and favourites.
 * build_ha_list_index does the costly sorting and lower-casing once per entity list, and
 * build_ha_rows uses its parallel vectors to choose rows each frame. Brightness goes from Home
 * Assistant's 0 to 255 to a slider percent, then to a whole percent byte, and back to 0 to 255 for
 * the call. HaBrightnessSlots is the one part with a lock: it pairs the window's offers with the
 * running sender of each entity.
 */
#include "ha/page/ha_model.hpp"

#include "trv/text.hpp"

#include <algorithm>
#include <cmath>

namespace trv {

namespace {

// The transitional states "opening" and "closing" count as active too, so a moving cover shows the
// off caption and gets turn_off.
constexpr std::string_view k_active_states[] = { "on", "home", "open", "playing", "opening", "closing", "unlocked" };

struct StateWord {
    std::string_view state;
    const char* ru;
    const char* en;
};
constexpr StateWord k_state_words[] = {
    { "on", "включено", "on" },
    { "off", "выключено", "off" },
    { "home", "дома", "home" },
    { "not_home", "не дома", "away" },
    { "paused", "пауза", "paused" },
    { "unknown", "неизвестно", "unknown" },
    { "playing", "играет", "playing" },
    { "unavailable", "недоступно", "unavailable" },
};

// The unsigned test comes first so that a value above the int64_t range is not read as signed.
// Negative numbers, fractions such as 54.0, null and text are refused.
bool is_count(const nlohmann::json& value) { return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0); }

}  // namespace

bool ha_older_than(std::chrono::steady_clock::time_point then, std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration limit)
{
    return now > then && now - then > limit;
}

std::string ha_cut(std::string_view text) { return ellipsize(text, k_ha_text_cut); }

bool ha_state_active(std::string_view state)
{
    return std::find(std::begin(k_active_states), std::end(k_active_states), state) != std::end(k_active_states);
}

std::string ha_state_text(Language lang, const HaEntity& entity)
{
    // Known words win over the unit, so a sensor that is "unavailable" is shown without one. A
    // state "21.5" with the unit "°C" becomes "21.5 °C".
    for (const auto& word : k_state_words) {
        if (word.state == entity.state)
            return tr(lang, word.ru, word.en);
    }
    if (entity.attributes.is_object()) {
        auto unit = entity.attributes.find("unit_of_measurement");
        if (unit != entity.attributes.end() && unit->is_string() && !unit->get_ref<const std::string&>().empty())
            return entity.state + " " + unit->get<std::string>();
    }
    return entity.state;
}

std::optional<float> ha_slider_percent(const HaEntity& entity)
{
    if (entity_domain(entity.entity_id) != "light" || !entity.attributes.is_object())
        return std::nullopt;
    // A light whose brightness is missing, null or not a whole number gives none, and its row then
    // has no slider.
    auto found = entity.attributes.find("brightness");
    if (found == entity.attributes.end() || !is_count(*found))
        return std::nullopt;
    // Capped before the division, so the slider stays within 100: 127 gives about 49.8, while 255
    // and 300 both give 100.
    uint64_t level = std::min<uint64_t>(found->get<uint64_t>(), 255);
    return static_cast<float>(level) / 255.0f * 100.0f;
}

uint8_t ha_percent_byte(float value)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(value > 0))
        return 0;
    // The cap comes before the cast, because converting a float outside the byte's range is
    // undefined. 49.8 becomes 50.
    return static_cast<uint8_t>(std::min(std::round(value), 255.0f));
}

// 50 gives 12750 / 100 = 127. A byte above 100 would pass the top, as 101 gives 257, hence the
// cap.
unsigned ha_brightness_value(uint8_t percent) { return std::min(percent * 255u / 100u, 255u); }

HaListIndex build_ha_list_index(const std::vector<HaEntity>& entities)
{
    HaListIndex index;
    std::vector<std::pair<std::string, size_t>> named;
    for (size_t i = 0; i < entities.size(); ++i) {
        const std::string& id = entities[i].entity_id;
        if (is_controllable_domain(id) || is_sensor_domain(id))
            named.emplace_back(entity_display_name(entities[i]), i);
    }
    // std::string compares as unsigned bytes, which is the UTF-8 order wanted.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The three vectors grow together, so position n means the same entity in each; build_ha_rows
    // relies on this.
    for (auto& [name, i] : named) {
        index.listed.push_back(i);
        index.lower_names.push_back(unicode_lower(name));
        index.lower_ids.push_back(unicode_lower(entities[i].entity_id));
    }
    return index;
}

HaRows build_ha_rows(const std::vector<HaEntity>& entities, const HaListIndex& index,
    const std::unordered_set<std::string>& favorites, std::string_view search)
{
    HaRows rows;
    if (search.empty() && !favorites.empty()) {
        // Walks the whole entity list, not the index, so a favourite from a domain the list leaves
        // out is still shown. Favourites appear in entity list order and are not cut by the row
        // limit.
        for (size_t i = 0; i < entities.size(); ++i) {
            if (favorites.count(entities[i].entity_id))
                rows.favorites.push_back(i);
        }
    }
    // Five favourites leave room for 116 other rows, and 121 or more leave none. The inner min
    // keeps the unsigned subtraction from wrapping round.
    size_t room = k_ha_row_limit - std::min(k_ha_row_limit, rows.favorites.size());
    for (size_t n = 0; n < index.listed.size() && rows.others.size() < room; ++n) {
        size_t i = index.listed[n];
        if (search.empty()) {
            if (favorites.count(entities[i].entity_id))
                continue;
        } else if (index.lower_names[n].find(search) == std::string::npos && index.lower_ids[n].find(search) == std::string::npos) {
            continue;
        }
        rows.others.push_back(i);
    }
    return rows;
}

std::optional<std::string> ha_current_category(const std::vector<HaCategory>& categories, std::string_view entity_id)
{
    for (const auto& category : categories) {
        if (std::find(category.entities.begin(), category.entities.end(), entity_id) != category.entities.end())
            return category.id;
    }
    return std::nullopt;
}

void ha_move_to_category(std::vector<HaCategory>& categories, const std::string& entity_id, const std::optional<std::string>& target)
{
    // Removing it everywhere first keeps an entity in one category at most, even when it is moved
    // to the one it is already in. An unknown target then leaves it in none.
    for (auto& category : categories)
        std::erase(category.entities, entity_id);
    if (!target)
        return;
    auto found = std::find_if(categories.begin(), categories.end(), [&](const HaCategory& c) { return c.id == *target; });
    if (found != categories.end())
        found->entities.push_back(entity_id);
}

void ha_toggle_favorite(std::vector<std::string>& favorites, const std::string& entity_id)
{
    auto found = std::find(favorites.begin(), favorites.end(), entity_id);
    if (found != favorites.end())
        favorites.erase(found);
    else
        favorites.push_back(entity_id);
}

bool HaBrightnessSlots::offer(const std::string& entity_id, uint8_t percent)
{
    std::lock_guard lock(m_mutex);
    // A new slot starts empty, because the caller's sender carries this first value itself. A slot
    // that already exists means a sender is running, so the value is stored over any older one
    // waiting.
    auto [slot, fresh] = m_slots.try_emplace(entity_id);
    if (!fresh)
        slot->second = percent;
    return fresh;
}

std::optional<uint8_t> HaBrightnessSlots::next(const std::string& entity_id)
{
    std::lock_guard lock(m_mutex);
    auto slot = m_slots.find(entity_id);
    if (slot == m_slots.end())
        return std::nullopt;
    // Finding nothing and removing the slot happen under one lock. A concurrent offer() either
    // stores its value before this and has it returned, or finds no slot and starts a new sender,
    // so no value is left behind.
    if (!slot->second) {
        m_slots.erase(slot);
        return std::nullopt;
    }
    // Takes the value but keeps the empty slot, which marks the sender as still running for its
    // next call.
    return std::exchange(slot->second, std::nullopt);
}

}  // namespace trv
