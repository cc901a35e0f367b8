/*
 * Measures and places the small pieces of a card row. The width functions repeat the styling and
 * padding of the widgets they measure, so a caller can work out an item's position before drawing
 * it; a change to a widget's font or padding has to be made here too.
 */
#include "gui/pages/page_rows.hpp"

#include "gui/theme/widgets.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

float text_width(FontFamily family, float size, std::string_view text)
{
    return font(family, size)->CalcTextSizeA(size, 1e9f, 0, text.data(), text.data() + text.size()).x;
}

float tag_width(std::string_view text)
{
    StyledText caption = small_text(text, Rgba {});
    // The empty colour is never drawn, since only family, size and text are read. A caption 40
    // wide gives 54.
    return text_width(caption.family, caption.size, caption.text) + 14;
}

float outline_button_width(std::string_view text)
{
    return text_width(FontFamily::Proportional, 13, caption_case(text)) + 2 * ImGui::GetStyle().FramePadding.x;
}

float small_button_width(std::string_view text)
{
    StyledText caption = small_text(text, Rgba {});
    return text_width(caption.family, caption.size, caption.text) + 2 * ImGui::GetStyle().FramePadding.x;
}

float row_right()
{
    return ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
}

void continue_row_at(float x)
{
    ImGui::SameLine();
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, x), at.y));
}

void gap(float height)
{
    // ImGui adds the item spacing after the Dummy, so with a spacing of 8, gap(12) makes an item 4
    // high and moves the cursor 12.
    ImGui::Dummy(ImVec2(0, height - ImGui::GetStyle().ItemSpacing.y));
}

void plain_label(std::string_view text, float size, Rgba colour)
{
    ImGui::PushFont(font(FontFamily::Proportional, size));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colour));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

bool small_button(std::string_view text, Rgba colour)
{
    StyledText caption = small_text(text, colour);
    ImGui::PushFont(font(caption.family, caption.size));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(caption.colour));
    bool clicked = ImGui::Button(caption.text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    return clicked;
}

}  // namespace trv
