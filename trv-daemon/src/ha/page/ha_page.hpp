// The pieces of the Home Assistant page, one file each: the cards (UI thread, drawn by
// draw_home_assistant_page in this order: connection, categories, presets, entities) and the page's
// window jobs (detached threads that hold the Home Assistant lock only to copy the client or to record,
// never across a request, and send at most one result each).
#pragma once

#include "gui/jobs.hpp"
#include "ha/lib/ha_client.hpp"
#include "trv/config.hpp"
#include "trv/i18n.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace trv {

struct GuiApp;
class HaBrightnessSlots;
struct SharedState;
struct ThemePalette;

void draw_ha_categories_card(GuiApp& app, const ThemePalette& palette);
void draw_ha_presets_card(GuiApp& app, const ThemePalette& palette);
void draw_ha_entities_card(GuiApp& app, const ThemePalette& palette);
// The row's category button, star and run or switch button, on the row after its text block.
void draw_ha_entity_controls(GuiApp& app, const HaEntity& entity, bool favorite, bool active, const ThemePalette& palette);

void ha_connect_job(JobSender sender, std::shared_ptr<SharedState> state, std::string url, std::string token, Language lang);
void ha_test_job(JobSender sender, std::shared_ptr<SharedState> state, Language lang);
// Fetches states and areas with the client copy and records them; clears `running` at the end. Sends nothing.
void ha_fetch_job(std::shared_ptr<SharedState> state, HaClient client, std::shared_ptr<std::atomic<bool>> running);
// Sends `percent` and then, while the slots hold a newer value for the entity, that one; a toast per call.
void ha_brightness_job(JobSender sender, std::shared_ptr<SharedState> state, std::shared_ptr<HaBrightnessSlots> slots,
    std::string entity_id, uint8_t percent, Language lang);
void ha_run_job(JobSender sender, std::shared_ptr<SharedState> state, std::string entity_id, Language lang);
void ha_toggle_job(JobSender sender, std::shared_ptr<SharedState> state, std::string entity_id, bool active, Language lang);
void apply_preset_job(JobSender sender, std::shared_ptr<SharedState> state, std::vector<HaPresetAction> actions, Language lang);

}  // namespace trv

namespace trv {

struct StyledText;

// A small plain button showing a styled text (a caption or an icon glyph); `id` keeps equal captions apart.
bool ha_small_button(const StyledText& text, const char* id);
void ha_card_heading(std::string_view text, const ThemePalette& palette);

constexpr size_t k_ha_name_field_cap = 200;  // bytes of a category or preset name typed in the window

}  // namespace trv
