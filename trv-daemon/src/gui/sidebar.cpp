/*
 * Draws the sidebar in one pass from top to bottom: caption and name, one row per entry of
 * k_entries, then two buttons at the foot. The table holds each page's icon and captions in both
 * languages, and nav_entry hands out its rows by page number. A click on a row writes app.page,
 * which decides the highlighted row. Within the loop the order counts, because entry_dot places
 * itself by the row that entry_button has just submitted.
 */
#include "gui/sidebar.hpp"

#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <imgui.h>

namespace trv {

namespace {

// Rows must stand in the order of the Page enum, because nav_entry uses the page's number as the
// index. A surplus row fails to compile, but a missing one leaves an empty entry at the end.
constexpr NavEntry k_entries[k_page_count] = {
    { Page::Overview, "\xEE\xA1\xB1", "обзор", "overview" },                  // U+E871
    { Page::Gamepads, "\xEE\xA8\xA8", "геймпады", "gamepads" },               // U+EA28
    { Page::Screen, "\xEE\xBD\x9B", "экран", "screen" },                      // U+EF5B
    { Page::SteamDeck, "\xEE\xA8\xA8", "стим дек", "steam deck" },            // U+EA28
    { Page::Audio, "\xEE\x8C\xAD", "звук", "audio" },                         // U+E32D
    { Page::Notifications, "\xEE\x9F\xB5", "уведомления", "notifications" },  // U+E7F5
    { Page::HomeAssistant, "\xEE\x8A\x83", "home assistant", "home assistant" },  // U+E283
    { Page::Control, "\xEF\xA3\x87", "пульт", "control" },                    // U+F8C7
    { Page::Bluetooth, "\xEE\x86\xA7", "bluetooth", "bluetooth" },            // U+E1A7
    { Page::Addons, "\xEE\xA1\xBB", "аддоны", "addons" },                     // U+E87B
    { Page::Security, "\xEE\x8C\xAA", "безопасность", "security" },           // U+E32A
    { Page::Install, "\xEF\x82\x90", "установка", "install" },                // U+F090
    { Page::Settings, "\xEE\xA2\xB8", "настройки", "settings" },              // U+E8B8
    { Page::Log, "\xEE\xAE\x8E", "журнал", "log" },                           // U+EB8E
};

constexpr float k_entry_height = 30;
constexpr float k_about_button_height = 28;

// An invisible button takes the click, while the fill, frame and label are painted through the
// draw list and take no part in the layout.
bool entry_button(const NavEntry& entry, bool current, Language lang, const ThemePalette& palette)
{
    IconLabel label = icon_label_job(entry.icon, tr(lang, entry.label_ru, entry.label_en),
        current ? palette.text_strong : palette.text_muted, 13);
    float width = ImGui::GetContentRegionAvail().x;
    // Read before the button moves the cursor on; the fill, the frame and the label are all placed
    // from this corner.
    ImVec2 corner = ImGui::GetCursorScreenPos();
    // All rows use the name "##entry", so the page number is pushed to give each its own ImGui ID;
    // without it their clicks would get mixed up.
    ImGui::PushID(static_cast<int>(entry.page));
    bool clicked = ImGui::InvisibleButton("##entry", ImVec2(width, k_entry_height));
    ImGui::PopID();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 far(corner.x + width, corner.y + k_entry_height);
    if (current) {
        draw->AddRectFilled(corner, far, to_imgui_u32(palette.bg_inset));
        draw->AddRect(corner, far, to_imgui_u32(palette.border_strong), 0, 0, 1);
    }
    draw_icon_label(label, corner.x + 12, corner.y + k_entry_height - 7);
    return clicked;
}

// Uses the rectangle of the last submitted item, so it must follow entry_button before another
// item is added. For a row from y 100 to 130 the dot's centre is at 115, 16 points in from the
// right edge.
void entry_dot(Rgba colour)
{
    ImVec2 item_min = ImGui::GetItemRectMin();
    ImVec2 item_max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddCircleFilled(
        ImVec2(item_max.x - 16, (item_min.y + item_max.y) / 2), 3, to_imgui_u32(colour), 16);
}

// The caption also serves as the ImGui ID, so the two buttons need different captions. Hovered and
// pressed fills are not pushed here and come from the theme.
bool about_button(const char* caption, const ThemePalette& palette)
{
    StyledText text = small_text(caption, palette.text_muted);
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(k_transparent));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(palette.border));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(text.colour));
    ImGui::PushFont(font(text.family, text.size));
    bool clicked = ImGui::Button(text.text.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, k_about_button_height));
    ImGui::PopFont();
    ImGui::PopStyleColor(3);
    return clicked;
}

void draw_about_card(const ThemePalette& palette, Language lang)
{
    // Laid out from the bottom: 6 points, "open folder", 4 points, "project page".
    float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y;
    // The card takes 6 + 28 + 4 + 28 = 66 points. In a panel that starts at 54, is 746 high and
    // has padding 12, `bottom` is 788 and `top` is 722.
    float top = bottom - 6 - k_about_button_height - 4 - k_about_button_height;
    // The cursor is only ever moved down. In a low window the card follows the last entry and the
    // sidebar scrolls, where moving up would lay it over the rows.
    if (ImGui::GetCursorScreenPos().y < top)
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top));
    // The vertical 4 is the gap counted in `top`; the theme's 6 would set the second button 2
    // points too low.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    if (about_button(tr(lang, "сайт проекта", "project page"), palette))
        (void)open_url(project_page_url());  // a failure shows nothing
    if (about_button(tr(lang, "открыть папку", "open folder"), palette))
        (void)open_url(config_dir().string());
    ImGui::PopStyleVar();
}

}  // namespace

const NavEntry& nav_entry(Page page)
{
    // No range check: the page must have a row in the table. The reference stays valid for the
    // whole run.
    return k_entries[static_cast<int>(page)];
}

std::string project_page_url()
{
    RepoSource source = default_release_source();
    return source.base + "/" + source.repo;
}

void nav_panel(GuiApp& app, const ThemePalette& palette)
{
    ImGui::Dummy(ImVec2(0, 2));
    draw_styled(small_text("torvaline", palette.text_faint));
    wrapped_text(ellipsize(app.status.name, 24), FontFamily::Proportional, 14.5f, palette.text_strong);
    // ImGui adds the item spacing after this spacer, so it is subtracted here: with a spacing of 6
    // the spacer is 10 high and the separator comes 16 below its top.
    ImGui::Dummy(ImVec2(0, 12 + 4 - ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleColor(ImGuiCol_Separator, to_imgui(palette.border));
    ImGui::Separator();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 4 + 6 - ImGui::GetStyle().ItemSpacing.y));
    for (const NavEntry& entry : k_entries) {
        if (entry_button(entry, app.page == entry.page, app.lang, palette)) {
            app.page = entry.page;
            // Makes the last refresh look a minute old. It happens on each click of this entry,
            // also when its page is already open.
            if (entry.page == Page::HomeAssistant)
                app.pages.ha.refreshed_at = std::chrono::steady_clock::now() - std::chrono::seconds(60);
        }
        // Painted after the row, so the fill of the current row does not cover the dot.
        if (entry.page == Page::Gamepads && !app.status.pads.empty())
            entry_dot(palette.ok);
        if (entry.page == Page::Notifications && app.status.notifications.unread > 0)
            entry_dot(palette.warn);
    }
    draw_about_card(palette, app.lang);
}

}  // namespace trv
