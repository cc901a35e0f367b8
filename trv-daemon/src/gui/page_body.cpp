#include "gui/page_body.hpp"

#include "gui/app.hpp"
#include "gui/fonts.hpp"
#include "gui/page_registry.hpp"
#include "gui/theme/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <vector>

namespace trv {

void show_page(GuiApp& app, const ThemePalette& palette)
{
    // One copy for the whole frame: the page may change the record (and its status) while it draws.
    const DaemonStatus status = app.status;
    Page page = app.page;
    const PageEntry& entry = page_entry(page);
    draw_page_header(palette, tr(app.lang, entry.title_ru, entry.title_en), tr(app.lang, entry.subtitle_ru, entry.subtitle_en));
    entry.draw(app, PageView { palette, status });
}

void draw_page_header(const ThemePalette& palette, std::string_view title, std::string_view subtitle)
{
    ImGui::BeginGroup();
    wrapped_text(title, FontFamily::Proportional, 25, palette.text_strong);
    if (!subtitle.empty())
        wrapped_text(subtitle, FontFamily::Proportional, 12.5f, palette.text_muted);
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
}

namespace {

// Window-local inner right edges of the cards being drawn, innermost last (UI thread only).
std::vector<float> g_card_rights;

}  // namespace

float card_inner_right()
{
    return g_card_rights.empty() ? ImGui::GetWindowContentRegionMax().x : g_card_rights.back();
}

void same_line_at(float local_x)
{
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(local_x, ImGui::GetCursorPosX()));
}

namespace {

void draw_card_line(const ThemePalette& palette)
{
    ImVec2 start = ImGui::GetCursorScreenPos();
    float right = ImGui::GetWindowPos().x - ImGui::GetScrollX() + card_inner_right();
    ImGui::GetWindowDrawList()->AddLine(start, ImVec2(right, start.y), to_imgui_u32(palette.border), 1);
}

}  // namespace

void card_separator(const ThemePalette& palette)
{
    ImGui::Dummy(ImVec2(0, 2));
    draw_card_line(palette);
    ImGui::Dummy(ImVec2(0, 3));
}

void card_rule(const ThemePalette& palette)
{
    draw_card_line(palette);
    ImGui::Dummy(ImVec2(0, 0));
}

namespace {

// A 1 px frame (and a fill, when given) drawn behind `content` once its height is known, with the
// given inner margins; content wraps and right-aligns inside the frame.
void framed_box(float width, ImVec2 margin, const Rgba* fill, Rgba border, const std::function<void()>& content)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImDrawListSplitter splitter;  // a local splitter, so boxes can nest
    splitter.Split(draw, 2);
    splitter.SetCurrentChannel(draw, 1);
    ImGui::SetCursorScreenPos(ImVec2(corner.x + margin.x, corner.y + margin.y));
    ImGui::BeginGroup();
    float inner = width - 2 * margin.x;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
    ImGui::PushItemWidth(inner);
    g_card_rights.push_back(ImGui::GetCursorPosX() + inner);
    content();
    g_card_rights.pop_back();
    ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImVec2 far(corner.x + width, ImGui::GetItemRectMax().y + margin.y);
    splitter.SetCurrentChannel(draw, 0);
    if (fill)
        draw->AddRectFilled(corner, far, to_imgui_u32(*fill));
    draw->AddRect(corner, far, to_imgui_u32(border), 0, 0, 1);
    splitter.Merge(draw);
    ImGui::SetCursorScreenPos(corner);
    ImGui::Dummy(ImVec2(width, far.y - corner.y));
}

}  // namespace

void card_frame(const ThemePalette& palette, const std::function<void()>& content)
{
    framed_box(ImGui::GetContentRegionAvail().x, ImVec2(14, 12), nullptr, palette.border, content);
}

void inset_box(float width, const ThemePalette& palette, const std::function<void()>& content)
{
    framed_box(width, ImVec2(10, 10), &palette.bg_inset, palette.border, content);
}

}  // namespace trv
