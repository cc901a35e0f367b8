// The Home Assistant page's pure rules: which entities the list shows (favourites, search, the row cap),
// the state words, brightness conversions, category moves, the per-frame edit requests of the category and
// preset cards, and the per-entity brightness slots. No toolkit and no shared state; the slots alone are
// shared with job threads (one mutex), everything else runs on the UI thread.
#pragma once

#include "ha/lib/ha_client.hpp"
#include "trv/config.hpp"
#include "trv/i18n.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace trv {

constexpr size_t k_ha_row_limit = 121;  // rows of the entities card, favourites counted
constexpr size_t k_ha_text_cut = 200;   // characters of a Home Assistant text shown in the window
constexpr auto k_ha_sync_every = std::chrono::seconds(6);
constexpr auto k_ha_states_stale = std::chrono::seconds(8);

// More than `limit` has passed since `then` (a clock reading before `then` counts as no time at all).
bool ha_older_than(std::chrono::steady_clock::time_point then, std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration limit);

// At most 200 characters, a longer text as its first 199 and "…".
std::string ha_cut(std::string_view text);

bool ha_state_active(std::string_view state);
// The state word in the window's language, or the state with its unit, or the state as it came.
std::string ha_state_text(Language lang, const HaEntity& entity);

// The slider position (0..100) of a light with an integer brightness; none for anything else.
std::optional<float> ha_slider_percent(const HaEntity& entity);
// The slider value as the percentage byte sent: rounded half away from zero, within 0..255.
uint8_t ha_percent_byte(float value);
// Home Assistant's brightness for a percentage byte: p × 255 / 100 rounded down, at most 255.
unsigned ha_brightness_value(uint8_t percent);

// What the list needs of one entity list, worked out once per copy instead of every frame: the listed
// (controllable or sensor) entities sorted by name, and their lower-cased names and ids for the search.
struct HaListIndex {
    std::vector<size_t> listed;  // indexes into the entity list
    std::vector<std::string> lower_names;  // parallel to `listed`
    std::vector<std::string> lower_ids;
};
HaListIndex build_ha_list_index(const std::vector<HaEntity>& entities);

struct HaRows {
    std::vector<size_t> favorites;  // drawn under "избранное" (only without a search text)
    std::vector<size_t> others;     // the rest, in name order
};
// `search` is already lower-cased; an empty one shows the favourites section and leaves them out below.
HaRows build_ha_rows(const std::vector<HaEntity>& entities, const HaListIndex& index,
    const std::unordered_set<std::string>& favorites, std::string_view search);

// The id of the first category that holds the entity.
std::optional<std::string> ha_current_category(const std::vector<HaCategory>& categories, std::string_view entity_id);
// Takes the entity out of every category, then appends it to the target when that exists.
void ha_move_to_category(std::vector<HaCategory>& categories, const std::string& entity_id, const std::optional<std::string>& target);
// Removes the first occurrence, or appends when absent.
void ha_toggle_favorite(std::vector<std::string>& favorites, const std::string& entity_id);

// The requests one frame of a list card collects; a later click of the same kind replaces an earlier one.
struct HaListEdits {
    std::optional<std::pair<size_t, size_t>> swap;
    std::optional<size_t> remove;
    bool changed = false;  // a name field was left, or something was added
};
// Applies the swap, then the removal, each only with indexes inside the list; true when the list is to be stored.
template<typename Record>
bool apply_ha_list_edits(std::vector<Record>& list, const HaListEdits& edits)
{
    bool changed = edits.changed;
    if (edits.swap && edits.swap->first < list.size() && edits.swap->second < list.size()) {
        std::swap(list[edits.swap->first], list[edits.swap->second]);
        changed = true;
    }
    if (edits.remove && *edits.remove < list.size()) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*edits.remove));
        changed = true;
    }
    return changed;
}

// One brightness sender per entity: a value offered while one is on its way waits, and only the newest
// waiting value is sent next. Shared between the UI thread and the senders.
class HaBrightnessSlots {
public:
    // True when the caller is to start a sender for this value; otherwise it waits as the newest.
    bool offer(const std::string& entity_id, uint8_t percent);
    // For a sender that finished one call: the value to send next, or none (the sender ends).
    std::optional<uint8_t> next(const std::string& entity_id);

private:
    std::mutex m_mutex;
    std::map<std::string, std::optional<uint8_t>> m_slots;  // present while a sender runs
};

}  // namespace trv
