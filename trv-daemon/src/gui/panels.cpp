/*
 * Lays the window out anew on each call from the current display size, as ImGui windows pinned in
 * place. draw_panels computes each rectangle and passes it with a content callback to panel, which
 * opens the window, draws its edge line and runs the callback. While setup_done is false the
 * wizard takes all the room under the top bar and the function returns before the other panels.
 * The rectangles are built from the same size constants, so a change to one constant moves the
 * neighbours along with it.
 */
#include "gui/panels.hpp"

#include "gui/app.hpp"
#include "gui/bars.hpp"
#include "gui/pages/pages.hpp"
#include "gui/sidebar.hpp"

#include <imgui.h>

namespace trv {

namespace {

// The edge of a panel that gets a separator line; ImGui's own window border is switched off in
// panel.
enum class Line { None, Bottom, Right, Top };

// The id is the ImGui window name, so two panels shown in one frame must not share it.
struct PanelFrame {
    const char* id;
    ImVec2 position;
    ImVec2 size;
    ImVec2 padding;  // left and right, top and bottom
    Line line = Line::None;
};

// NoSavedSettings keeps the panels out of ImGui's settings file, as their places are computed each
// frame. NoBringToFrontOnFocus keeps a clicked panel from rising above other windows.
constexpr ImGuiWindowFlags k_panel_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse
    | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings
    | ImGuiWindowFlags_NoBringToFrontOnFocus;

void draw_line(const PanelFrame& frame, const ThemePalette& palette)
{
    ImVec2 a = frame.position;
    ImVec2 b(a.x + frame.size.x, a.y + frame.size.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    uint32_t colour = to_imgui_u32(palette.border);
    // The false replaces the current clip rectangle instead of intersecting with it, so the
    // content area's tighter clipping does not cut the line.
    ImGui::PushClipRect(a, b, false);
    switch (frame.line) {
    case Line::Bottom:
        draw->AddLine(ImVec2(a.x, b.y - 0.5f), ImVec2(b.x, b.y - 0.5f), colour, 1);
        break;
    case Line::Right:
        draw->AddLine(ImVec2(b.x - 0.5f, a.y), ImVec2(b.x - 0.5f, b.y), colour, 1);
        break;
    case Line::Top:
        draw->AddLine(ImVec2(a.x, a.y + 0.5f), ImVec2(b.x, a.y + 0.5f), colour, 1);
        break;
    case Line::None:
        break;
    }
    ImGui::PopClipRect();
}

template<typename Content>
void panel(const PanelFrame& frame, const ThemePalette& palette, Content content, ImGuiWindowFlags extra = 0)
{
    ImGui::SetNextWindowPos(frame.position);
    ImGui::SetNextWindowSize(frame.size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame.padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(palette.bg));
    ImGui::Begin(frame.id, nullptr, k_panel_flags | extra);
    // Begin has already used the colour, padding and border size. They are popped before the
    // content runs, or child windows and popups opened there would inherit them.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    draw_line(frame, palette);
    content();
    // ImGui requires End after each Begin whatever Begin returned, so its result is not looked at.
    ImGui::End();
}

}  // namespace

void draw_panels(GuiApp& app, const ThemePalette& palette)
{
    ImVec2 display = ImGui::GetIO().DisplaySize;
    constexpr ImGuiWindowFlags fixed = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    panel({ "##top", ImVec2(0, 0), ImVec2(display.x, k_top_bar_height), ImVec2(16, 10), Line::Bottom }, palette,
        [&] { draw_top_bar(app, palette); }, fixed);
    // With a display 800 high this is 746, and the page area gets 716 once the bottom bar has
    // taken its 30.
    float below_top = display.y - k_top_bar_height;
    if (!app.status.setup_done) {
        panel({ "##wizard", ImVec2(0, k_top_bar_height), ImVec2(display.x, below_top), ImVec2(24, 24) }, palette,
            [&] { setup_wizard_page(app, palette); });
        return;
    }
    // The sidebar scrolls (wheel and a scrollbar) when the window is too low for every entry and the about card.
    panel({ "##sidebar", ImVec2(0, k_top_bar_height), ImVec2(k_sidebar_width, below_top), ImVec2(12, 12), Line::Right },
        palette, [&] { nav_panel(app, palette); });
    float right_width = display.x - k_sidebar_width;
    panel({ "##bottom", ImVec2(k_sidebar_width, display.y - k_bottom_bar_height), ImVec2(right_width, k_bottom_bar_height),
              ImVec2(14, 6), Line::Top },
        palette, [&] { draw_status_bar(app, palette); }, fixed);
    // The central panel scrolls its page; the content keeps its own size in both directions.
    panel({ "##page", ImVec2(k_sidebar_width, k_top_bar_height), ImVec2(right_width, below_top - k_bottom_bar_height),
              ImVec2(22, 16) },
        palette,
        [&] {
            show_page(app, palette);
            // An empty item that lengthens the scroll area, so the page's last row can be scrolled
            // clear of the bottom edge.
            ImGui::Dummy(ImVec2(0, 30));
        },
        ImGuiWindowFlags_HorizontalScrollbar);
}

}  // namespace trv
