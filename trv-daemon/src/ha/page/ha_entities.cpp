/*
 * Draws the card that lists Home Assistant entities and turns clicks into saved settings or
 * background calls. Each frame takes the page's entity list, the favourites and the lower-cased
 * search text, lets build_ha_rows pick the row indexes, and draws a row with controls for each,
 * plus a slider for a light with a known brightness. Calls to Home Assistant go through jobs so
 * that drawing does not wait for them; a category move is left in pending_move, and a star click
 * changes the configuration at once. A slider drag lives in app.pages.ha.drag between frames.
 */
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "ha/page/ha_model.hpp"
#include "ha/page/ha_page.hpp"
#include "ha/stores.hpp"
#include "state.hpp"
#include "trv/text.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

namespace {

constexpr size_t k_search_field_cap = 200;
constexpr const char* k_glyph_category = "\xEE\x89\x9D";  // U+E25D
constexpr const char* k_glyph_star = "\xEF\x82\x9A";      // U+F09A

void draw_ha_entities_header(GuiApp& app, const ThemePalette& palette)
{
    ha_card_heading(tr(app.lang, "сущности", "entities"), palette);
    ImGui::SameLine();
    text_field("##ha_search", app.pages.ha.search, k_search_field_cap, false, 220, tr(app.lang, "поиск", "search"));
    // draw_ha_entities_refresh: the next frame copies again (and fetches only when the states are stale).
    ImGui::SameLine();
    if (ha_small_button(small_text(tr(app.lang, "обновить", "refresh"), palette.text_faint), "##ha_refresh"))
        app.pages.ha.refreshed_at = std::chrono::steady_clock::now() - std::chrono::seconds(60);
}

void draw_ha_entity_row(GuiApp& app, const HaEntity& entity, bool favorite, const ThemePalette& palette)
{
    bool active = ha_state_active(entity.state);
    // The text block takes the card's width less 220 for the controls, which follow it.
    float width = std::max(180.0f, ImGui::CalcItemWidth() - 220 - 22);
    status_dot(active ? palette.ok : palette.text_faint, active);
    ImGui::SameLine();
    ImGui::BeginGroup();
    // The wrap position is measured from the window's left edge, not from the cursor, so the
    // cursor's x is added to the block width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    wrapped_text(ha_cut(entity_display_name(entity)), FontFamily::Proportional, 13, palette.text);
    text_label(ha_cut(entity.entity_id) + " · " + ha_cut(ha_state_text(app.lang, entity)), palette.text_faint);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(width, 0));  // the block's full width, so the controls line up
    ImGui::EndGroup();
    draw_ha_entity_controls(app, entity, favorite, active, palette);
}

// The slider sends once the user lets go, not on every frame of a drag; a value picked while the entity's
// previous call is on its way waits, and only the newest one is sent after it.
void draw_ha_brightness(GuiApp& app, const HaEntity& entity, float percent)
{
    // One drag is remembered for the whole page, tagged with its entity id. Only that entity's
    // slider shows the dragged value; the others keep showing the percent taken from the entity
    // list.
    bool dragging = app.pages.ha.drag && app.pages.ha.drag->first == entity.entity_id;
    float value = dragging ? app.pages.ha.drag->second : percent;
    ImGui::SetNextItemWidth(std::min(360.0f, ImGui::CalcItemWidth()));
    if (ImGui::SliderFloat("##brightness", &value, 0, 100, "%.0f%%"))
        app.pages.ha.drag = { entity.entity_id, value };
    // This asks about the last item drawn, so it has to follow the slider directly. While the
    // slider is held or idle the function ends here and the drag value survives to the next frame.
    if (!ImGui::IsItemDeactivated())
        return;
    // Letting go without a change sends nothing. The id check keeps a drag value recorded for
    // another entity from being sent to this one.
    bool edited = ImGui::IsItemDeactivatedAfterEdit() && app.pages.ha.drag && app.pages.ha.drag->first == entity.entity_id;
    if (edited) {
        uint8_t byte = ha_percent_byte(app.pages.ha.drag->second);
        // offer() returns false when a sender already runs for this entity; the value then waits
        // in the slot and counts as started. Only a true result leads to start_job, so started is
        // false just when a sender was needed and its thread could not be launched.
        bool started = !app.pages.ha.brightness->offer(entity.entity_id, byte)
            || start_job("trv-gui-ha-dim", [sender = app.job_tx, state = app.state, slots = app.pages.ha.brightness, id = entity.entity_id, byte, lang = app.lang] {
                   ha_brightness_job(sender, state, slots, id, byte, lang);
               });
        // No thread: free the slot, or every later value would wait for a sender that never comes.
        while (!started && app.pages.ha.brightness->next(entity.entity_id)) { }
    }
    // Cleared on every release, edited or not, so that the next frame shows the percent from the
    // entity list again.
    app.pages.ha.drag.reset();
}

// Draws one complete row: the text block and controls, then the slider if the entity has one. The
// index points into the page's entity list, not into the visible rows.
void spawn_brightness_call(GuiApp& app, size_t index, bool favorite, const ThemePalette& palette)
{
    const HaEntity& entity = app.pages.ha.entities->entities()[index];
    // The rows reuse the same widget ids, such as "##favorite" and "##brightness", and the same
    // popup name. The index keeps them apart, and an entity gets at most one row per frame because
    // favourites shown above are left out of the rest.
    ImGui::PushID(static_cast<int>(index));
    draw_ha_entity_row(app, entity, favorite, palette);
    if (auto percent = ha_slider_percent(entity))
        draw_ha_brightness(app, entity, *percent);
    ImGui::PopID();
}

void draw_ha_entity_list(GuiApp& app, const ThemePalette& palette)
{
    // One copy of the favourites per frame, as a set (not a configuration copy per row).
    auto list = ha_favorites_snapshot(*app.state->config);
    std::unordered_set<std::string> favorites(list.begin(), list.end());
    // The search index holds lower-cased names and ids, so the typed text has to be lowered in the
    // same way before they are compared.
    std::string search = unicode_lower(app.pages.ha.search);
    HaRows rows = build_ha_rows(app.pages.ha.entities->entities(), app.pages.ha.index, favorites, search);
    if (!rows.favorites.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        draw_styled(small_text(tr(app.lang, "избранное", "favorites"), palette.text_faint));
        for (size_t index : rows.favorites)
            spawn_brightness_call(app, index, true, palette);
        ImGui::Dummy(ImVec2(0, 6));
        draw_styled(small_text(tr(app.lang, "всё остальное", "everything else"), palette.text_faint));
    }
    // With a search text there is no favourites section and a favourite can appear among these
    // rows, so the star's state is looked up for each one.
    for (size_t index : rows.others)
        spawn_brightness_call(app, index, favorites.count(app.pages.ha.entities->entities()[index].entity_id) > 0, palette);
}

void toggle_ha_favorite(GuiApp& app, const std::string& entity_id)
{
    std::vector<std::string> favorites;
    bool saved = save_config_change(app, [&](DaemonConfig& config) {
        // The toggle works on the configuration being changed, not on this frame's copy of the
        // favourites. The resulting list is copied out inside the same change, so the one passed
        // to set_ha_favorites is the one just made.
        ha_toggle_favorite(config.ha.favorites, entity_id);
        favorites = config.ha.favorites;
    });
    // The deck's status lists the favourites too; it follows the stored list.
    if (saved)
        set_ha_favorites(*app.state->ha, std::move(favorites));
}

void draw_ha_category_menu(GuiApp& app, const std::string& entity_id, const ThemePalette& palette)
{
    draw_styled(small_text(tr(app.lang, "категория", "category"), palette.text_faint));
    // For an entity in no category this is empty, which equals no category id: no entry is marked
    // and the remove entry below is not offered.
    auto current = ha_current_category(app.pages.ha.categories, entity_id);
    for (size_t i = 0; i < app.pages.ha.categories.size(); ++i) {
        const HaCategory& category = app.pages.ha.categories[i];
        ImGui::PushID(static_cast<int>(i));
        // The choice is only recorded in pending_move. The categories are being walked here, so
        // they are not edited inside the loop.
        if (ImGui::Selectable(ha_cut(category.name).c_str(), current == category.id))
            app.pages.ha.pending_move = { entity_id, category.id };
        ImGui::PopID();
    }
    if (current && ImGui::Selectable(tr(app.lang, "убрать из категории", "remove from category")))
        app.pages.ha.pending_move = { entity_id, std::nullopt };
}

}  // namespace

// Expects to be called right after the row's text block and inside the row's id scope. The first
// SameLine places the controls beside that block, and the popup and button ids are unique only
// within that scope.
void draw_ha_entity_controls(GuiApp& app, const HaEntity& entity, bool favorite, bool active, const ThemePalette& palette)
{
    const std::string& id = entity.entity_id;
    std::string domain(entity_domain(id));
    // Stays null for a domain that cannot be controlled; such a row, a sensor for example, ends
    // after the star. Scenes, scripts and buttons are started rather than switched, so their
    // caption does not depend on the state.
    const char* run_word = nullptr;
    if (is_controllable_domain(domain)) {
        if (domain == "scene" || domain == "script" || domain == "button")
            run_word = tr(app.lang, "запустить", "run");
        else
            run_word = active ? tr(app.lang, "выкл", "off") : tr(app.lang, "вкл", "on");
    }
    ImGui::SameLine();
    if (!app.pages.ha.categories.empty()) {
        if (ha_small_button(icon_text(k_glyph_category, palette.text_faint, 16), "##category"))
            ImGui::OpenPopup("ha_category_menu");
        if (ImGui::BeginPopup("ha_category_menu")) {
            draw_ha_category_menu(app, id, palette);
            ImGui::EndPopup();
        }
        ImGui::SameLine();
    }
    if (ha_small_button(icon_text(k_glyph_star, favorite ? palette.warn : palette.text_faint, 15), "##favorite"))
        toggle_ha_favorite(app, id);
    if (!run_word)
        return;
    ImGui::SameLine();
    if (!outline_button(run_word, palette.text, palette.border_strong).clicked)
        return;
    // The jobs get copies of the id and the shared state pointer, because they may still run after
    // the entity list behind this row has been replaced. The switch job also gets the active flag
    // as drawn, so it does what the button's caption said.
    if (domain == "scene" || domain == "script" || domain == "button")
        start_job("trv-gui-ha-run", [sender = app.job_tx, state = app.state, id, lang = app.lang] { ha_run_job(sender, state, id, lang); });
    else
        start_job("trv-gui-ha-toggle", [sender = app.job_tx, state = app.state, id, active, lang = app.lang] {
            ha_toggle_job(sender, state, id, active, lang);
        });
}

void draw_ha_entities_card(GuiApp& app, const ThemePalette& palette)
{
    card_frame(palette, [&] {
        draw_ha_entities_header(app, palette);
        // The entities pointer must be set even before any data arrives; an empty list, not a null
        // pointer, leads to the hint. The return leaves only the card's body.
        if (app.pages.ha.entities->entities().empty()) {
            text_label(tr(app.lang, "нет данных. подключите home assistant выше.", "no data. connect home assistant above."), palette.text_muted);
            return;
        }
        draw_ha_entity_list(app, palette);
    });
}

}  // namespace trv
