/*
 * Draws the light presets card and carries out what the user clicked on it. While drawing, the
 * rows and the capture line only note their wishes in a PresetRequests that lives for one frame;
 * name fields are the exception and edit the page's list in place. After the card is drawn,
 * apply_preset_requests changes the list, stores it if anything changed, and starts a job for a
 * preset to be applied. Captures read the page's entity list, so they reflect the last copy taken,
 * not a fresh request to Home Assistant.
 */
#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "ha/page/ha_model.hpp"
#include "ha/page/ha_page.hpp"
#include "ha/stores.hpp"
#include "state.hpp"
#include "trv/ids.hpp"
#include "trv/text.hpp"

#include <imgui.h>

namespace trv {

namespace {

constexpr const char* k_glyph_back = "\xEE\x97\x84";     // U+E5C4
constexpr const char* k_glyph_forward = "\xEE\x97\x88";  // U+E5C8
constexpr const char* k_glyph_close = "\xEE\x97\x8D";    // U+E5CD

// Row indexes in here are valid only for the frame that drew them, so the struct is created anew
// each time. The actions to apply are held as a copy, which a swap, recapture or removal in the
// same frame cannot alter.
struct PresetRequests {
    HaListEdits edits;
    bool capture = false;
    std::optional<size_t> recapture;
    std::optional<std::vector<HaPresetAction>> apply;
};

void draw_ha_presets_header(GuiApp& app, const ThemePalette& palette)
{
    ha_card_heading(tr(app.lang, "пресеты света", "light presets"), palette);
    ImGui::SameLine();
    text_label(tr(app.lang, "яркость, температура и цвет всех включённых ламп одним нажатием",
                   "brightness, temperature and colour of every lit lamp in one tap"),
        palette.text_faint);
}

void draw_ha_preset_capture(GuiApp& app, PresetRequests& requests, const ThemePalette& palette)
{
    text_field("##ha_preset_name", app.pages.ha.preset_name, k_ha_name_field_cap, false, 220, tr(app.lang, "имя пресета", "preset name"));
    ImGui::SameLine();
    if (outline_button(tr(app.lang, "снять текущий свет", "capture current lights"), palette.text, palette.border_strong).clicked)
        requests.capture = true;
    // Refers to the last item drawn, so it has to stay directly after the button whose hint it
    // shows.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr(app.lang, "снимок яркости и цвета всех включённых ламп", "snapshot of brightness and colour of every lamp that is on"));
}

void draw_ha_preset_row(GuiApp& app, size_t i, PresetRequests& requests, const ThemePalette& palette)
{
    HaPreset& preset = app.pages.ha.presets[i];
    // Every row uses the same widget ids, so the index keeps their buttons and name fields apart.
    ImGui::PushID(static_cast<int>(i));
    ImGui::Dummy(ImVec2(0, 4));
    text_field("##name", preset.name, k_ha_name_field_cap, false, 180);
    // Typing changes preset.name at once, but storing is asked for only when the field is left,
    // not on each key press. The test concerns the last item, so it must directly follow the
    // field.
    if (ImGui::IsItemDeactivated())
        requests.edits.changed = true;
    ImGui::SameLine();
    outline_tag(std::to_string(preset.actions.size()), palette.text_muted);
    ImGui::SameLine();
    if (ha_small_button(small_text(tr(app.lang, "применить", "apply"), palette.text_muted), "##apply"))
        requests.apply = preset.actions;
    ImGui::SameLine();
    // The first row has nothing before it, and i - 1 would wrap round to a huge index. Disabling
    // the button prevents that request, and apply_ha_list_edits checks the range as well.
    ImGui::BeginDisabled(i == 0);
    if (ha_small_button(icon_text(k_glyph_back, palette.text, 14), "##back"))
        requests.edits.swap = { i, i - 1 };
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(i + 1 >= app.pages.ha.presets.size());
    if (ha_small_button(icon_text(k_glyph_forward, palette.text, 14), "##forward"))
        requests.edits.swap = { i, i + 1 };
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ha_small_button(small_text(tr(app.lang, "снять", "recapture"), palette.text_faint), "##recapture"))
        requests.recapture = i;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr(app.lang, "заменить содержимое текущим светом", "replace the contents with the current lights"));
    ImGui::SameLine();
    if (ha_small_button(icon_text(k_glyph_close, palette.err, 14), "##delete"))
        requests.edits.remove = i;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr(app.lang, "удалить пресет", "delete preset"));
    ImGui::PopID();
}

// The requests of one frame, in their fixed order: capture, swap, recapture, removal, store, apply.
void apply_preset_requests(GuiApp& app, PresetRequests& requests)
{
    const auto& entities = app.pages.ha.entities->entities();
    if (requests.capture) {
        auto actions = capture_light_preset(entities);
        // With no lamp lit the user gets a toast, no preset is added, and the typed name stays for
        // another try.
        if (actions.empty()) {
            set_toast(app, tr(app.lang, "нет включённых ламп — пресет пустой", "no lights are on — the preset would be empty"), false);
        } else {
            // Added at the end, so the row indexes noted for the other requests still point to the
            // same presets.
            app.pages.ha.presets.push_back({ .id = random_hex(8), .name = trim_copy(app.pages.ha.preset_name), .icon = {}, .actions = std::move(actions) });
            app.pages.ha.preset_name.clear();
            requests.edits.changed = true;
        }
    }
    std::optional<size_t> recapture = std::exchange(requests.recapture, std::nullopt);
    // The shared helper does swap and removal in one go, but the recapture belongs between them.
    // It is therefore called twice, with one edit each time, and the changed flag is carried
    // through both calls.
    HaListEdits swap_only { .swap = requests.edits.swap, .remove = {}, .changed = requests.edits.changed };
    bool changed = apply_ha_list_edits(app.pages.ha.presets, swap_only);
    // The index is used after the swap and before the removal, which would shift the later rows.
    // If no lamp is lit, the preset keeps its old actions and this step asks for no store.
    if (recapture && *recapture < app.pages.ha.presets.size()) {
        auto actions = capture_light_preset(entities);
        if (!actions.empty()) {
            app.pages.ha.presets[*recapture].actions = std::move(actions);
            changed = true;
        }
    }
    changed = apply_ha_list_edits(app.pages.ha.presets, HaListEdits { .swap = {}, .remove = requests.edits.remove, .changed = changed });
    // The page takes over the list that store_ha_presets returns, so later frames draw that result
    // and not the local edit.
    if (changed)
        app.pages.ha.presets = store_ha_presets(*app.state->ha, *app.state->config, app.pages.ha.presets);
    if (requests.apply) {
        // Applying needs no stored change: the job receives the copied actions, the shared state
        // and the language, and nothing that points into the page's list.
        start_job("trv-gui-ha-preset", [sender = app.job_tx, state = app.state, actions = std::move(*requests.apply), lang = app.lang] {
            apply_preset_job(sender, state, actions, lang);
        });
    }
}

}  // namespace

void draw_ha_presets_card(GuiApp& app, const ThemePalette& palette)
{
    PresetRequests requests;
    card_frame(palette, [&] {
        draw_ha_presets_header(app, palette);
        ImGui::Dummy(ImVec2(0, 6));
        draw_ha_preset_capture(app, requests, palette);
        if (app.pages.ha.presets.empty()) {
            text_label(tr(app.lang, "пока нет пресетов. включите лампы и снимите текущий свет.",
                           "no presets yet. turn lamps on and capture the current lights."),
                palette.text_muted);
        }
        for (size_t i = 0; i < app.pages.ha.presets.size(); ++i)
            draw_ha_preset_row(app, i, requests, palette);
    });
    // Runs after the row loop has finished. Adding, moving or erasing presets during the loop
    // would upset its indexes and the reference each row holds to its preset.
    apply_preset_requests(app, requests);
}

}  // namespace trv
