/*
 * Builds a complete ImGui style from a palette and maps text styles to fonts. build_visuals starts
 * from ImGui's own dark or light colours, overwrites them slot by slot with help from
 * set_widget_colours, then sets square corners, thin borders and the spacing of set_text_styles.
 * apply_theme installs the result in the current ImGui context, which must exist by then.
 */
#include "gui/theme/look.hpp"

#include "gui/fonts.hpp"

#include <imgui.h>

namespace trv {

namespace {

void set_widget_colours(ImVec4* colours, const ThemePalette& p)
{
    // Idle widgets take `bg`/`border`/`text`; hovered, pressed and open ones `bg_inset`/`border_strong`.
    // A selected item (a list row, a choice) is filled with `accent`.
    colours[ImGuiCol_Header] = to_imgui(p.accent);
    for (ImGuiCol slot : { ImGuiCol_FrameBg, ImGuiCol_Button, ImGuiCol_Tab, ImGuiCol_TitleBg,
             ImGuiCol_TitleBgCollapsed, ImGuiCol_ScrollbarBg, ImGuiCol_TabUnfocused })
        colours[slot] = to_imgui(p.bg);
    // HeaderHovered and HeaderActive belong to this group, so a selected row swaps its accent fill
    // for `bg_inset` while the pointer is on it.
    for (ImGuiCol slot : { ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered,
             ImGuiCol_ButtonActive, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive, ImGuiCol_TabHovered,
             ImGuiCol_TabActive, ImGuiCol_TitleBgActive, ImGuiCol_TabUnfocusedActive })
        colours[slot] = to_imgui(p.bg_inset);
    colours[ImGuiCol_Border] = to_imgui(p.border_strong);
    colours[ImGuiCol_Separator] = to_imgui(p.border);
    colours[ImGuiCol_SeparatorHovered] = to_imgui(p.border_strong);
    colours[ImGuiCol_SeparatorActive] = to_imgui(p.border_strong);
    // The grab rests on the weaker border colour because the scrollbar's track has the same `bg`
    // as the panel around it.
    colours[ImGuiCol_ScrollbarGrab] = to_imgui(p.border);
    colours[ImGuiCol_ScrollbarGrabHovered] = to_imgui(p.border_strong);
    colours[ImGuiCol_ScrollbarGrabActive] = to_imgui(p.border_strong);
    colours[ImGuiCol_CheckMark] = to_imgui(p.text_strong);
    colours[ImGuiCol_SliderGrab] = to_imgui(p.text);
    colours[ImGuiCol_SliderGrabActive] = to_imgui(p.text_strong);
    colours[ImGuiCol_ResizeGrip] = to_imgui(p.border);
    colours[ImGuiCol_ResizeGripHovered] = to_imgui(p.border_strong);
    colours[ImGuiCol_ResizeGripActive] = to_imgui(p.border_strong);
}

}  // namespace

ImGuiStyle build_visuals(const ThemePalette& p)
{
    ImGuiStyle style;
    // Has to run first, as it writes the whole colour table: slots not named below keep ImGui's
    // value for the matching look, while a later call would undo the palette.
    if (p.is_dark)
        ImGui::StyleColorsDark(&style);
    else
        ImGui::StyleColorsLight(&style);
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_Text] = to_imgui(p.text);
    colours[ImGuiCol_TextDisabled] = to_imgui(p.text_muted);
    colours[ImGuiCol_WindowBg] = to_imgui(p.bg);
    // Child windows paint no background, so the panel or popup they sit in shows through.
    colours[ImGuiCol_ChildBg] = to_imgui(k_transparent);
    colours[ImGuiCol_PopupBg] = to_imgui(p.bg);
    colours[ImGuiCol_MenuBarBg] = to_imgui(p.bg);
    colours[ImGuiCol_BorderShadow] = to_imgui(k_transparent);
    set_widget_colours(colours, p);
    colours[ImGuiCol_TextSelectedBg] = to_imgui(premultiplied(p.accent, 110));
    colours[ImGuiCol_NavHighlight] = to_imgui(rgb(0xffffff));  // the selection stroke, white in both looks
    colours[ImGuiCol_TableRowBgAlt] = to_imgui(p.bg_inset);
    colours[ImGuiCol_TableBorderLight] = to_imgui(p.border);
    colours[ImGuiCol_TableBorderStrong] = to_imgui(p.border_strong);
    colours[ImGuiCol_PlotLines] = to_imgui(p.accent);
    colours[ImGuiCol_PlotHistogram] = to_imgui(p.accent);
    colours[ImGuiCol_DragDropTarget] = to_imgui(p.accent);
    style.WindowRounding = style.ChildRounding = style.FrameRounding = style.PopupRounding = 0;
    style.ScrollbarRounding = style.GrabRounding = style.TabRounding = 0;
    // ImGui's default frame border is 0, which would leave buttons and fields without the Border
    // colour. The fixed panels push a window border of 0 themselves, so the window value serves
    // other windows.
    style.WindowBorderSize = style.FrameBorderSize = style.PopupBorderSize = 1;
    style.ChildBorderSize = 1;
    set_text_styles(style);
    return style;
}

void set_text_styles(ImGuiStyle& style)
{
    // The sidebar subtracts the vertical spacing from its own gaps, so those hold when it changes,
    // up to 10; beyond that its smaller spacer would get a negative height.
    style.ItemSpacing = ImVec2(8, 6);
    // A framed widget is as high as its font plus twice the vertical padding: 14 + 2 * 6 = 26 with
    // the body font.
    style.FramePadding = ImVec2(12, 6);
    // ImGui has no minimum row height: the kit's buttons and the sidebar ask for 30 points themselves.
}

void apply_theme(bool dark)
{
    // Replaces the whole style, so edits or scaling applied to it since the last call are lost and
    // must be applied again. Items already drawn in the current frame keep their old colours.
    ImGui::GetStyle() = build_visuals(palette_for(dark));
}

ImFont* text_style_font(TextStyle style)
{
    switch (style) {
    case TextStyle::Heading:
        return font(FontFamily::Proportional, 22);
    case TextStyle::Body:
        return font(FontFamily::Proportional, 14);
    case TextStyle::Button:
        return font(FontFamily::Proportional, 13);
    case TextStyle::Small:
        return font(FontFamily::Proportional, 11.5f);
    case TextStyle::Monospace:
        return font(FontFamily::Monospace, 12.5f);
    }
    // Reached only by a value outside the cases above; it gets the body font, as leaving the
    // function without a return would be undefined behaviour.
    return font(FontFamily::Proportional, 14);
}

}  // namespace trv
