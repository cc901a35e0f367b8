// The addons page: the import card, the store card (stores.cpp) and one card per installed addon with its
// switch, actions and settings editor.
#include "addons/page/addons_page.hpp"

#include "addons/page/addons_model.hpp"
#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "state.hpp"
#include "trv/process.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace trv {

namespace {

constexpr size_t k_path_cap = 4096;          // bytes of the import path field
constexpr size_t k_setting_text_cap = 4096;  // bytes of a text setting

// One row of controls: the field edits app.pages.addons.path in place, and the install button
// hands that text to import_addon_from_path, which empties it only after a successful install.
void draw_addon_import(GuiApp& app, const ThemePalette& palette)
{
    text_field("##addon_path", app.pages.addons.path, k_path_cap, false, 360,
        tr(app.lang, "путь к папке, addon.json, .css или .trvaddon", "a folder, addon.json, .css or .trvaddon"));
    ImGui::SameLine();
    if (primary_button(tr(app.lang, "установить", "install"), palette.primary_bg, palette.primary_text).clicked)
        import_addon_from_path(app, std::getenv("HOME"));
    ImGui::SameLine();
    if (outline_button(tr(app.lang, "папка", "folder"), palette.text, palette.border_strong).clicked)
        (void)open_url(addons_dir().string());  // a failure shows nothing
}

void draw_import_card(GuiApp& app, const ThemePalette& palette)
{
    card_frame(palette, [&] {
        draw_styled(small_text(tr(app.lang, "импорт", "import"), palette.text_muted));
        draw_addon_import(app, palette);
        if (outline_button(tr(app.lang, "пример", "example"), palette.text, palette.border_strong).clicked)
            write_addon_example(app);
        ImGui::SameLine();
        text_label(addons_dir().string(), palette.text_muted);
    });
}

// A text setting is kept in `app.pages.addons.text_edit` while typed and stored once the field is left, so the
// configuration file is not rewritten on every key.
void draw_text_setting(GuiApp& app, const std::string& addon_id, const AddonField& field, const nlohmann::json& value)
{
    // One slot serves the text settings of all the cards, so at most one text is pending at a
    // time; the pair of addon id and key tells whose it is.
    std::optional<SettingEdit>& edit = app.pages.addons.text_edit;
    bool mine = edit && edit->addon_id == addon_id && edit->key == field.key;
    // While the slot belongs to this field, its text is shown instead of the stored value: the
    // configuration does not hold the typed characters yet, and showing the stored value would
    // undo each keystroke on the next frame.
    std::string text = mine ? edit->text : setting_text(value);
    bool changed = text_field("##text", text, k_setting_text_cap, false, 220);
    // IsItemActive asks about the item drawn last, so nothing may be drawn between the field and
    // this test.
    if (ImGui::IsItemActive() || changed) {
        if (!mine) {
            // The focus can jump straight from one text field to another. If the new field is
            // drawn before the old one, the slot still holds the old text here, and it must be
            // stored before the slot is taken over or the typing is lost.
            if (edit && edit->edited)
                store_addon_setting(app, edit->addon_id, edit->key, edit->text);
            // A fresh slot counts as unedited, so clicking into a field and leaving it again
            // writes nothing.
            edit = SettingEdit { addon_id, field.key, text, false };
        }
        edit->text = text;
        // `changed` speaks of this frame only; the flag gathers it over the whole time the field
        // is active.
        edit->edited = edit->edited || changed;
        return;
    }
    // Reached on the first frame in which the owning field is neither active nor changed, which is
    // how leaving it is noticed.
    if (mine) {
        // The slot is emptied whether or not anything was typed; from the next frame on the field
        // reads the stored value again.
        SettingEdit done = std::move(*edit);
        edit.reset();
        if (done.edited)
            store_addon_setting(app, addon_id, field.key, done.text);
    }
}

void draw_colour_setting(GuiApp& app, const std::string& addon_id, const AddonField& field, const nlohmann::json& value,
    const ThemePalette& palette)
{
    // A stored "#80ff00" becomes 128, 255, 0 and so 0.502, 1, 0 for the picker;
    // colour_setting_text rounds these back to the same bytes. The alpha of an eight-digit colour
    // is not offered to the picker and is lost once another colour is picked.
    Rgba colour = setting_colour(value, palette.accent);
    float rgb[3] = { colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f };
    // Unlike a text, a colour is stored on each frame in which the picker changes it.
    if (ImGui::ColorEdit3("##colour", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel))
        store_addon_setting(app, addon_id, field.key, colour_setting_text(rgb[0], rgb[1], rgb[2]));
}

void draw_number_setting(GuiApp& app, const std::string& addon_id, const AddonField& field, const nlohmann::json& value)
{
    double number = setting_number(value);
    NumberRange range = number_range(field);
    ImGui::SetNextItemWidth(140);
    // A null bound means no bound to DragScalar. AlwaysClamp is needed because a number typed
    // after Ctrl+click would otherwise be taken even outside the bounds.
    if (ImGui::DragScalar("##number", ImGuiDataType_Double, &number, 1.0f, range.bounded ? &range.min : nullptr,
            range.bounded ? &range.max : nullptr, "%g", range.bounded ? ImGuiSliderFlags_AlwaysClamp : ImGuiSliderFlags_None))
        store_addon_setting(app, addon_id, field.key, number);
}

// Draws the options as a row of buttons and stores the clicked one's text. A stored value that
// equals none of the options leaves all of them unselected.
void draw_choice_setting(GuiApp& app, const std::string& addon_id, const AddonField& field, const nlohmann::json& value)
{
    ImGui::PushFont(font(FontFamily::Proportional, 12));
    for (size_t i = 0; i < field.options.size(); ++i) {
        if (i > 0)
            ImGui::SameLine();
        // The index is the ID scope, so two options with the same text stay separate buttons.
        ImGui::PushID(static_cast<int>(i));
        if (choice_button(field.options[i], choice_selected(value, field.options[i])))
            store_addon_setting(app, addon_id, field.key, field.options[i]);
        ImGui::PopID();
    }
    ImGui::PopFont();
}

// Draws one settings row: label, the editor for the field's kind, then the hint. The value comes
// from the snapshot taken at the start of the frame, so an edit stored here is read back on a
// later frame.
void draw_addon_setting(GuiApp& app, const std::string& addon_id, const AddonField& field, const AddonsCfg& addons,
    const ThemePalette& palette)
{
    // The editors use fixed IDs such as "##text" and "##number"; the key sets the rows of one card
    // apart, as the addon id pushed in draw_addon_card does for the cards.
    ImGui::PushID(field.key.c_str());
    draw_styled({ field.label.empty() ? field.key : field.label, FontFamily::Proportional, 12, palette.text });
    ImGui::SameLine();
    nlohmann::json value = setting_value(addons, addon_id, field);
    if (field.kind == "bool") {
        bool on = setting_bool(value);
        if (toggle_switch("##bool", on, palette).changed)
            store_addon_setting(app, addon_id, field.key, on);
    } else if (field.kind == "color") {
        draw_colour_setting(app, addon_id, field, value, palette);
    } else if (field.kind == "number") {
        draw_number_setting(app, addon_id, field, value);
    } else if (field.kind == "choice") {
        draw_choice_setting(app, addon_id, field, value);
    } else {
        // A kind not named above, or an empty one, gets the text editor.
        draw_text_setting(app, addon_id, field, value);
    }
    if (!field.hint.empty()) {
        ImGui::SameLine();
        draw_styled({ field.hint, FontFamily::Proportional, 12, palette.text_muted });
    }
    ImGui::PopID();
}

// A button tinted with the error colour, stronger when hovered (48) and held (64) than at rest
// (28). The four colours pushed must match the count given to PopStyleColor, or the style leaks
// into the widgets drawn next.
bool remove_button(Language lang, const ThemePalette& palette)
{
    StyledText label = small_text(tr(lang, "удалить", "remove"), palette.err);
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(premultiplied(unpremultiplied(palette.err), 28)));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui(premultiplied(unpremultiplied(palette.err), 48)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui(premultiplied(unpremultiplied(palette.err), 64)));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(label.colour));
    ImGui::PushFont(font(label.family, label.size));
    bool clicked = ImGui::Button(label.text.c_str());
    ImGui::PopFont();
    ImGui::PopStyleColor(4);
    return clicked;
}

// Changes only the caller's two flags, so the card can finish drawing before anything is switched
// or removed. The on/off text is chosen after the switch is drawn and follows a click in the same
// frame.
void draw_addon_row(GuiApp& app, bool& enabled, bool& remove, const ThemePalette& palette)
{
    if (remove_button(app.lang, palette))
        remove = true;
    ImGui::SameLine();
    toggle_switch("##enabled", enabled, palette);
    ImGui::SameLine();
    if (enabled)
        text_label(tr(app.lang, "включён", "on"), palette.ok);
    else
        text_label(tr(app.lang, "выключен", "off"), palette.text_muted);
}

// Tags and action buttons share one line. SameLine is called before an item that has a neighbour
// to its left, not after an item, so the line ends properly: with no tags and two actions it is
// called once, before the second button.
void draw_addon_actions(GuiApp& app, const AddonSummary& addon, const ThemePalette& palette)
{
    std::vector<std::string> tags;  // the same words in every language
    if (addon.has_theme)
        tags.emplace_back("theme");
    if (addon.has_clock)
        tags.emplace_back("clock");
    if (addon.tiles > 0)
        tags.push_back(std::to_string(addon.tiles) + " tiles");
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i > 0)
            ImGui::SameLine();
        outline_tag(tags[i], palette.accent);
    }
    for (size_t i = 0; i < addon.actions.size(); ++i) {
        if (i > 0 || !tags.empty())
            ImGui::SameLine();
        const AddonActionSummary& action = addon.actions[i];
        if (outline_button(action_caption(action), palette.text, palette.border_strong).clicked)
            run_addon_action_async(app, addon.id, action.id);
    }
}

void draw_addon_card(GuiApp& app, const AddonSummary& addon, const AddonsCfg& addons, const ThemePalette& palette)
{
    bool enabled = addon.enabled;
    bool remove = false;
    // Null when the listing has no addon of this id; the card is then drawn without its settings.
    const InstalledAddon* installed = find_listed(app.pages.addons.manifests, addon.id);
    ImGui::PushID(addon.id.c_str());
    card_frame(palette, [&] {
        ImGui::BeginGroup();
        draw_styled({ addon.name, FontFamily::Proportional, 17, palette.text_strong });
        std::string details = addon_details(addon);
        if (!details.empty())
            text_label(details, palette.text_muted);
        ImGui::EndGroup();
        // SameLine takes an x position in the window here: with the content ending at 800 the
        // controls start at 570. In a window too narrow for that they start 16 past the cursor's x
        // instead.
        ImGui::SameLine(std::max(ImGui::GetCursorPosX() + 16, ImGui::GetWindowContentRegionMax().x - 230));
        draw_addon_row(app, enabled, remove, palette);
        if (!addon.description.empty())
            text_label(addon.description, palette.text_muted);
        draw_addon_actions(app, addon, palette);
        if (installed && !installed->manifest.settings.empty()) {
            draw_styled(small_text(tr(app.lang, "настройки аддона", "addon settings"), palette.text_muted));
            for (const AddonField& field : installed->manifest.settings)
                draw_addon_setting(app, addon.id, field, addons, palette);
        }
    });
    ImGui::PopID();
    // Clicks were only noted while drawing; they take effect once the card is closed and its ID
    // popped, as both calls replace app.status.
    if (enabled != addon.enabled)
        switch_addon(app, addon.id, enabled);
    if (remove)
        remove_addon(app, addon.id);
}

}  // namespace

// The cards come from the status, their settings editors from the listed manifests, and the stored
// values from the configuration.
void draw_addons_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    // Must come before the cards, which look their manifests up in this listing.
    refresh_addon_manifests(app);
    // A copy, so the whole frame draws from one state of the section even when a card stores a
    // change midway.
    const AddonsCfg addons = config_snapshot(*app.state->config).addons;
    draw_import_card(app, palette);
    ImGui::Dummy(ImVec2(0, 10));
    draw_store_card(app, view, addons);
    ImGui::Dummy(ImVec2(0, 10));
    if (view.status.addons.empty()) {
        card_frame(palette, [&] {
            text_label(tr(app.lang, "пока нет аддонов. установите папку, addon.json или .trvaddon.",
                           "no addons yet. install a folder, addon.json or .trvaddon."),
                palette.text_muted);
        });
        return;
    }
    for (const AddonSummary& addon : view.status.addons) {
        draw_addon_card(app, addon, addons, palette);
        ImGui::Dummy(ImVec2(0, 8));
    }
}

}  // namespace trv
