/*
 * Draws the log page: a toolbar, then a bordered box whose height is estimated from the entries,
 * with a coloured level and a shortened message in each row. The entries come from the status
 * snapshot in the view; the follow switch is kept in app.pages.log between frames.
 */
#include "status/page/log.hpp"

#include "gui/app.hpp"
#include "gui/pages/pages.hpp"
#include "gui/sidebar.hpp"
#include "gui/theme/widgets.hpp"

#include "trv/text.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

namespace {

constexpr float k_box_max_height = 560;

void draw_log_toolbar(GuiApp& app, const ThemePalette& palette)
{
    ImGui::AlignTextToFramePadding();
    ImGui::Checkbox(tr(app.lang, "следовать за концом", "follow the end"), &app.pages.log.follow);
    ImGui::SameLine();
    // Nothing is fetched here: the click only makes the last refresh look two seconds old.
    if (outline_button(tr(app.lang, "обновить", "refresh"), palette.text, palette.border_strong).clicked)
        app.status_refreshed_at = std::chrono::steady_clock::now() - std::chrono::seconds(2);
}

void draw_log_row(const LogEntry& entry, const ThemePalette& palette)
{
    std::string level = log_level_text(entry.level);
    ImGui::PushFont(font(FontFamily::Monospace, 11));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(log_level_colour(entry.level, palette)));
    ImGui::TextUnformatted(level.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine();
    wrapped_text(ellipsize(entry.message, k_log_row_chars), FontFamily::Monospace, 11.5f, palette.text);
}

}  // namespace

std::string log_level_text(std::string_view level)
{
    std::string text(level);
    size_t length = utf8_length(level);
    // Counts characters, not bytes: "warn" has 4 and gets one space. The test also guards the
    // unsigned subtraction, which would wrap round for a level longer than five.
    if (length < 5)
        text.insert(0, 5 - length, ' ');
    return text;
}

Rgba log_level_colour(std::string_view level, const ThemePalette& palette)
{
    if (level == "warn")
        return palette.warn;
    if (level == "error")
        return palette.err;
    return palette.text_muted;
}

void draw_log_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    draw_log_toolbar(app, palette);
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
    // The box: bg_inset fill, a border line, 10-point margins; the list inside scrolls vertically only and
    // is at most 560 high.
    float rows_height = 0;
    // An estimate for the box height only: one line, plus one for every full 160 bytes, so a
    // message of 400 bytes counts as 3 lines.
    for (const LogEntry& entry : view.status.log_tail)
        rows_height += ImGui::GetTextLineHeightWithSpacing() * (1 + entry.message.size() / 160);
    // The 20 is the 10-point padding above and below the rows.
    float height = std::min(k_box_max_height, rows_height + 20);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imgui(palette.bg_inset));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(palette.border));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    ImGui::BeginChild("##log", ImVec2(0, height), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
    // Read before this frame's rows are added, with one point of slack for rounding.
    bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1;
    for (const LogEntry& entry : view.status.log_tail)
        draw_log_row(entry, palette);
    // The cursor now stands below the last row, and 1.0 puts that spot at the bottom of the box. A
    // reader who has scrolled up is not pulled back.
    if (app.pages.log.follow && at_end)
        ImGui::SetScrollHereY(1.0f);
    // ImGui wants EndChild after every BeginChild, whatever that returned.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
}

}  // namespace trv
