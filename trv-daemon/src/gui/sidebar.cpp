#include "gui/sidebar.hpp"

#include "gui/app.hpp"
#include "gui/page_registry.hpp"
#include "gui/theme/widgets.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <imgui.h>

namespace trv {

namespace {

constexpr float k_entry_height = 30;
constexpr float k_about_button_height = 28;

bool entry_button(const PageEntry& entry, bool current, Language lang, const ThemePalette& palette)
{
    IconLabel label = icon_label_job(entry.icon, tr(lang, entry.title_ru, entry.title_en),
        current ? palette.text_strong : palette.text_muted, 13);
    float width = ImGui::GetContentRegionAvail().x;
    ImVec2 corner = ImGui::GetCursorScreenPos();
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

void entry_dot(Rgba colour)
{
    ImVec2 item_min = ImGui::GetItemRectMin();
    ImVec2 item_max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddCircleFilled(
        ImVec2(item_max.x - 16, (item_min.y + item_max.y) / 2), 3, to_imgui_u32(colour), 16);
}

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
    float top = bottom - 6 - k_about_button_height - 4 - k_about_button_height;
    if (ImGui::GetCursorScreenPos().y < top)
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    if (about_button(tr(lang, "сайт проекта", "project page"), palette))
        (void)open_url(project_page_url());  // a failure shows nothing
    if (about_button(tr(lang, "открыть папку", "open folder"), palette))
        (void)open_url(config_dir().string());
    ImGui::PopStyleVar();
}

}  // namespace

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
    ImGui::Dummy(ImVec2(0, 12 + 4 - ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleColor(ImGuiCol_Separator, to_imgui(palette.border));
    ImGui::Separator();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 4 + 6 - ImGui::GetStyle().ItemSpacing.y));
    for (const PageEntry& entry : page_registry()) {
        if (entry_button(entry, app.page == entry.page, app.lang, palette)) {
            app.page = entry.page;
            if (entry.on_select)
                entry.on_select(app);
        }
        if (std::optional<Rgba> dot = entry.dot ? entry.dot(app, palette) : std::nullopt)
            entry_dot(*dot);
    }
    draw_about_card(palette, app.lang);
}

}  // namespace trv
