/*
 * Draws the card where categories are renamed, reordered, deleted and added. Rows and the form
 * below them report into one HaListEdits: swaps and removals are only recorded, while names and
 * new entries go straight into the list and set its changed flag. Once the card is drawn, the
 * edits are applied, and the list is saved if that reports a change.
 */
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "ha/page/ha_model.hpp"
#include "ha/page/ha_page.hpp"
#include "trv/ids.hpp"
#include "trv/text.hpp"

#include <imgui.h>

namespace trv {

namespace {

constexpr const char* k_glyph_back = "\xEE\x97\x84";     // U+E5C4
constexpr const char* k_glyph_forward = "\xEE\x97\x88";  // U+E5C8
constexpr const char* k_glyph_close = "\xEE\x97\x8D";    // U+E5CD

void draw_ha_category_row(GuiApp& app, size_t i, HaListEdits& edits, const ThemePalette& palette)
{
    HaCategory& category = app.pages.ha.categories[i];
    size_t count = app.pages.ha.categories.size();
    // The widget labels repeat in each row, so the row index keeps their ImGui ids apart.
    ImGui::PushID(static_cast<int>(i));
    text_field("##name", category.name, k_ha_name_field_cap, false, 200);
    // Asks about the item drawn just before, so it must stay right after the field. The change is
    // flagged when editing ends, not at each keystroke.
    if (ImGui::IsItemDeactivated())
        edits.changed = true;
    ImGui::SameLine();
    outline_tag(std::to_string(category.entities.size()), palette.text_muted);
    ImGui::SameLine();
    // The first row has no predecessor, and i - 1 would wrap round at zero.
    ImGui::BeginDisabled(i == 0);
    if (ha_small_button(icon_text(k_glyph_back, palette.text, 14), "##back"))
        edits.swap = { i, i - 1 };
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(i + 1 >= count);
    if (ha_small_button(icon_text(k_glyph_forward, palette.text, 14), "##forward"))
        edits.swap = { i, i + 1 };
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Only noted here: erasing now would invalidate the category reference and shift the rows
    // still to be drawn.
    if (ha_small_button(icon_text(k_glyph_close, palette.err, 14), "##delete"))
        edits.remove = i;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr(app.lang, "удалить категорию", "delete category"));
    ImGui::PopID();
}

void draw_ha_new_category(GuiApp& app, HaListEdits& edits, const ThemePalette& palette)
{
    text_field("##ha_new_category", app.pages.ha.new_category, k_ha_name_field_cap, false, 220, tr(app.lang, "новая категория", "new category"));
    ImGui::SameLine();
    if (!outline_button(tr(app.lang, "добавить", "add"), palette.text, palette.border_strong).clicked)
        return;
    std::string name = trim_copy(app.pages.ha.new_category);
    // A name of nothing but whitespace adds no category and leaves the field as typed.
    if (name.empty())
        return;
    // The random id is independent of the name, so two categories may share one. Appending may
    // reallocate the list, which is fine here because the row loop has finished.
    app.pages.ha.categories.push_back({ .id = random_hex(8), .name = std::move(name), .entities = {} });
    app.pages.ha.new_category.clear();
    edits.changed = true;
}

}  // namespace

void draw_ha_categories_card(GuiApp& app, const ThemePalette& palette)
{
    HaListEdits edits;
    card_frame(palette, [&] {
        ha_card_heading(tr(app.lang, "категории", "categories"), palette);
        ImGui::SameLine();
        text_label(tr(app.lang, "вкладки на деке: порядок вкладок и плиток внутри них", "deck tabs: tab order and tile order inside each one"),
            palette.text_faint);
        ImGui::Dummy(ImVec2(0, 6));
        if (app.pages.ha.categories.empty())
            text_label(tr(app.lang, "пока нет категорий. создайте первую ниже.", "no categories yet. create the first one below."), palette.text_muted);
        for (size_t i = 0; i < app.pages.ha.categories.size(); ++i)
            draw_ha_category_row(app, i, edits, palette);
        draw_ha_new_category(app, edits, palette);
        text_label(tr(app.lang, "добавляйте и сортируйте сущности через кнопку со стрелками в строке сущности.",
                       "add and sort entities with the arrows button on each entity row."),
            palette.text_faint);
    });
    if (apply_ha_list_edits(app.pages.ha.categories, edits))
        save_ha_categories(app);
}

}  // namespace trv
