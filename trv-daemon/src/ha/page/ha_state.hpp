// HaPageState: what the Home Assistant page keeps between frames: the connection fields, the page's copy
// of the entity list with its index, the category and preset lists being edited, and the row requests of
// one frame. UI thread only; `fetching` and `brightness` are also held by the page's jobs.
#pragma once

#include "gui/stored_edit.hpp"
#include "ha/ha.hpp"
#include "ha/page/ha_model.hpp"
#include "trv/config.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trv {

struct HaPageState {
    StoredEdit url;  // both follow the stored connection while not typed in
    StoredEdit token;
    bool token_visible = false;
    std::string search;
    std::shared_ptr<const HaEntityList> entities = std::make_shared<const HaEntityList>();
    HaListIndex index;  // of `entities`, rebuilt with each new list
    std::chrono::steady_clock::time_point refreshed_at;  // the page's last copy of the shared data
    std::shared_ptr<std::atomic<bool>> fetching = std::make_shared<std::atomic<bool>>(false);
    bool fetch_started = false;  // copy again as soon as the running fetch has recorded
    std::vector<HaCategory> categories;
    std::string new_category;
    std::vector<HaPreset> presets;
    std::string preset_name;
    // An entity row's category choice: (entity id, target category id or none), applied after the card.
    std::optional<std::pair<std::string, std::optional<std::string>>> pending_move;
    std::optional<std::pair<std::string, float>> drag;  // the slider being dragged and its value
    std::shared_ptr<HaBrightnessSlots> brightness = std::make_shared<HaBrightnessSlots>();
};

}  // namespace trv
