/*
 * Draws the kit's immediate-mode controls and formats the short texts around them. A control
 * reserves its space with an ImGui item, reads that item's state, and then either leaves the
 * drawing to ImGui or paints over the reserved rectangle through the window's draw list. Captions
 * for tags, pills and framed buttons are lower-cased first, and the framed buttons share one
 * helper that balances its own style pushes and pops. Item queries refer to the last submitted
 * item, so their place directly after the item matters. The caller keeps the values and
 * selections; a switch's knob position is the only state held here.
 */
#include "gui/theme/widgets.hpp"

#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <vector>

namespace trv {

namespace {

constexpr float k_row_height = 30;
constexpr float k_switch_animation_s = 0.1f;  // ImGui's own animations take about this long

// ImGui 1.86 has no per-widget animation memory: the switch keeps its knob position here, by widget id.
std::unordered_map<ImGuiID, float>& switch_positions()
{
    // No entry is ever removed, so a switch that was hidden for a while resumes from its last knob
    // position.
    static std::unordered_map<ImGuiID, float> positions;
    return positions;
}

bool is_letter_byte_sequence(std::string_view text)
{
    // A letter for the final-sigma rule: any non-ASCII character or an ASCII letter.
    if (text.empty())
        return false;
    // One byte is enough: every byte of a multi-byte UTF-8 character is 0x80 or above, so the view
    // may also start in the middle of a character, as it does when caption_case looks one byte
    // back.
    unsigned char first = static_cast<unsigned char>(text.front());
    return first >= 0x80 || std::isalpha(first);
}

Interaction framed_button(std::string_view text, Rgba fill, Rgba border, Rgba text_colour, float size, float min_height)
{
    // Idle, hovered and pressed get the same fill, so the button does not react visibly; a caller
    // that wants a reaction uses the returned hover flag.
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui(fill.a == 0 ? k_transparent : fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(border));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(text_colour));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushFont(font(FontFamily::Proportional, size));
    std::string label(text);
    // The last argument leaves out anything after "##", so the measured text is the text the
    // button shows.
    ImVec2 text_size = ImGui::CalcTextSize(label.c_str(), label.c_str() + label.size(), true);
    // A button is its text plus twice the padding, so this reaches min_height without going under
    // the style's padding. Text 13 high with a minimum of 30 gets 8.5 above and below; with a
    // minimum of 0 the second value is negative and the style's padding wins.
    float padding_y = std::max(ImGui::GetStyle().FramePadding.y, (min_height - text_size.y) / 2);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, padding_y));
    // Several buttons share a label ("копировать"); the place on screen tells them apart.
    ImVec2 place = ImGui::GetCursorScreenPos();
    // Folds the position into one number: x 20, y 300 gives 300 × 8192 + 20 = 2457620. Two places
    // stay distinct while x is within 0 to 8191.
    ImGui::PushID(static_cast<int>(place.y) * 8192 + static_cast<int>(place.x));
    Interaction result;
    result.clicked = ImGui::Button(label.c_str());
    result.hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    // The counts mirror the pushes above: two style variables (border size, padding) and five
    // colours. Adding a push without raising its count leaks the style into later widgets.
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    ImGui::PopStyleColor(5);
    return result;
}

}  // namespace

std::string caption_case(std::string_view text)
{
    std::string lower = unicode_lower(text);
    // C.UTF-8 maps Σ to σ only; at the end of a word (a letter before it, none after) it is ς.
    constexpr std::string_view sigma = "\xCF\x83";
    constexpr std::string_view final_sigma = "\xCF\x82";
    // Both sigma forms take two bytes, so a replacement never shifts the offsets and stepping by 2
    // lands just past the character. In "σας" the first sigma has nothing before it and stays; the
    // one at byte 4 follows a letter and ends the text, so it changes.
    for (size_t at = lower.find(sigma); at != std::string::npos; at = lower.find(sigma, at + 2)) {
        bool letter_before = at > 0 && is_letter_byte_sequence(std::string_view(lower).substr(at - 1));
        bool letter_after = is_letter_byte_sequence(std::string_view(lower).substr(at + 2));
        if (letter_before && !letter_after)
            lower.replace(at, 2, final_sigma);
    }
    return lower;
}

// outline_tag, pill_badge and small_text_button take their caption from here, so a change of
// family, size or case reaches all three; they measure the result rather than assume a size.
StyledText small_text(std::string_view text, Rgba colour)
{
    return { caption_case(text), FontFamily::MonospaceSpaced, 10.5f, colour };
}

StyledText icon_text(std::string_view glyph, Rgba colour, float size)
{
    return { std::string(glyph), FontFamily::Material, size, colour };
}

IconLabel icon_label_job(std::string_view glyph, std::string_view text, Rgba colour, float size)
{
    return { std::string(glyph), std::string(text), colour, size };
}

void draw_styled(const StyledText& text)
{
    ImGui::PushFont(font(text.family, text.size));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(text.colour));
    // A wrap position of 0 means the right edge of the window or column; without the push the text
    // follows whatever wrapping is already in force.
    if (text.wrap)
        ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.text.data(), text.text.data() + text.text.size());
    if (text.wrap)
        ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// Repeats the sizes and the gap of draw_icon_label; change both together, or the space a caller
// sets aside no longer matches what is drawn. The 1e9 limit and the wrap width of 0 measure the
// text as one unbroken line.
float icon_label_width(const IconLabel& label)
{
    ImFont* icon = font(FontFamily::Material, label.size + 3);
    ImFont* body = font(FontFamily::Proportional, label.size);
    float icon_width = icon->CalcTextSizeA(label.size + 3, 1e9f, 0, label.glyph.c_str()).x;
    return icon_width + 10 + body->CalcTextSizeA(label.size, 1e9f, 0, label.text.c_str()).x;
}

// Paints into the draw list only: the layout cursor does not move, so the caller must reserve the
// space. With size 13 and y_bottom 100 the 16-point icon starts at 84, and the text starts at 85
// and ends at 98, two points above the icon's bottom.
void draw_icon_label(const IconLabel& label, float x, float y_bottom)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* icon = font(FontFamily::Material, label.size + 3);
    ImFont* body = font(FontFamily::Proportional, label.size);
    uint32_t colour = to_imgui_u32(label.colour);
    ImVec2 icon_size = icon->CalcTextSizeA(label.size + 3, 1e9f, 0, label.glyph.c_str());
    draw->AddText(icon, label.size + 3, ImVec2(x, y_bottom - icon_size.y), colour, label.glyph.c_str());
    draw->AddText(body, label.size, ImVec2(x + icon_size.x + 10, y_bottom - label.size - 2), colour,
        label.text.c_str());
}

void wrapped_text(std::string_view text, FontFamily family, float size, Rgba colour)
{
    ImGui::PushFont(font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colour));
    // Inside a card or a row's column the text wraps where they set; elsewhere at the window's edge.
    bool wraps_already = ImGui::GetCurrentWindowRead()->DC.TextWrapPos >= 0;
    // ImGui's default wrap position is negative, meaning no wrapping; zero or more shows that an
    // outer caller has pushed one, which must stay in force.
    if (!wraps_already)
        ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    // Tests the flag saved before the push. Reading the wrap position again here would find the
    // pushed 0 and skip the pop.
    if (!wraps_already)
        ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void text_label(std::string_view text, Rgba colour)
{
    wrapped_text(text, FontFamily::Proportional, 12, colour);
}

void code_label(std::string_view text, Rgba colour)
{
    wrapped_text(text, FontFamily::Monospace, 12, colour);
}

void status_dot(Rgba colour, bool lit)
{
    // The corner is read before Dummy, which moves the cursor on; the circle is then centred in
    // the reserved 14 × 16 box.
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(14, 16));
    ImVec2 centre(corner.x + 7, corner.y + 8);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (lit)
        draw->AddCircleFilled(centre, 4.5f, to_imgui_u32(colour), 20);
    else
        draw->AddCircle(centre, 4.0f, to_imgui_u32(colour), 20, 1.2f);
}

Interaction outline_tag(std::string_view text, Rgba colour)
{
    StyledText label = small_text(text, colour);
    ImFont* face = font(label.family, label.size);
    ImVec2 size = face->CalcTextSizeA(label.size, 1e9f, 0, label.text.c_str());
    ImVec2 corner = ImGui::GetCursorScreenPos();
    // Leaves room for a 1-point stroke on each side plus 6 points of padding across and 2 down,
    // which is why the text starts at an offset of 7, 3. A 40-point caption makes a 54-point tag.
    ImVec2 outer(size.x + 12 + 2, size.y + 4 + 2);
    ImGui::Dummy(outer);
    Interaction result { .hovered = ImGui::IsItemHovered() };
    // Dummy is not a button and has no pressed state, so the click is reported in the frame the
    // mouse goes down, not on release.
    result.clicked = result.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRect(corner, ImVec2(corner.x + outer.x, corner.y + outer.y), to_imgui_u32(scaled(colour, 0.7f)), 0, 0, 1);
    draw->AddText(face, label.size, ImVec2(corner.x + 7, corner.y + 3), to_imgui_u32(colour), label.text.c_str());
    return result;
}

Interaction toggle_switch(const char* id, bool& on, const ThemePalette& palette)
{
    ImVec2 corner = ImGui::GetCursorScreenPos();
    Interaction result;
    result.clicked = ImGui::InvisibleButton(id, ImVec2(34, 18));
    result.hovered = ImGui::IsItemHovered();
    // The flip comes before the drawing, so the colours show the new value in the same frame while
    // the knob is still sliding.
    if (result.clicked) {
        on = !on;
        result.changed = true;
    }
    ImGuiID key = ImGui::GetItemID();
    // A switch seen for the first time starts at its resting position and does not animate. The id
    // doubles as the key of this memory, so two switches sharing one would also share a knob.
    auto [entry, inserted] = switch_positions().try_emplace(key, on ? 1.0f : 0.0f);
    float step = ImGui::GetIO().DeltaTime / k_switch_animation_s;
    float& t = entry->second;
    // Moves by elapsed time and stops at the ends: at 60 frames a second a step is about 0.17, so
    // the full travel takes about six frames.
    t = on ? std::min(1.0f, t + step) : std::max(0.0f, t - step);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 far(corner.x + 34, corner.y + 18);
    draw->AddRectFilled(corner, far, to_imgui_u32(on ? palette.accent : palette.bg_inset), 9);
    draw->AddRect(ImVec2(corner.x + 0.5f, corner.y + 0.5f), ImVec2(far.x - 0.5f, far.y - 0.5f),
        to_imgui_u32(on ? palette.accent : palette.border_strong), 9, 0, 1);
    // The knob's centre runs from 9 to 25 points inside the 34-point track; t = 0.5 puts it at 17,
    // the middle.
    float x = (1 - t) * (corner.x + 9) + t * (far.x - 9);
    draw->AddCircleFilled(ImVec2(x, corner.y + 9), 6.5f, to_imgui_u32(on ? rgb(0xffffff) : palette.text_muted), 20);
    return result;
}

Interaction outline_button(std::string_view text, Rgba text_colour, Rgba border_colour)
{
    return framed_button(caption_case(text), k_transparent, border_colour, text_colour, 13, k_row_height);
}

Interaction primary_button(std::string_view text, Rgba fill, Rgba text_colour)
{
    // The border takes the fill's colour, so the frame is invisible yet the button keeps the size
    // of an outlined one.
    return framed_button(caption_case(text), fill, fill, text_colour, 13, k_row_height);
}

bool text_field(const char* id, std::string& text, size_t cap, bool masked, float width, const char* hint)
{
    // A fixed buffer, not a growing std::string: ImGui then stops at the cap on its own, at a character boundary.
    std::vector<char> buffer(cap + 1, '\0');
    size_t length = std::min(text.size(), cap);
    // If the cut falls inside a UTF-8 character, steps back to its first byte. With cap 5 and
    // "копия" (two bytes a letter), byte 5 is the second half of "п", so the length becomes 4 and
    // "ко" is shown.
    while (length < text.size() && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::copy_n(text.data(), length, buffer.data());
    if (width != 0)
        ImGui::SetNextItemWidth(width);
    ImGuiInputTextFlags flags = masked ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None;
    bool changed = hint ? ImGui::InputTextWithHint(id, hint, buffer.data(), buffer.size(), flags)
                        : ImGui::InputText(id, buffer.data(), buffer.size(), flags);
    // The caller's string is written only after an edit, so a text longer than the cap stays whole
    // until the user changes the field.
    if (changed)
        text.assign(buffer.data());
    return changed;
}

// choice_button passes this same width to its item. Measure with the font that will be current
// when the button is drawn.
float choice_button_width(std::string_view text)
{
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 4;
}

bool choice_button(std::string_view text, bool selected)
{
    std::string label(text);
    ImGui::PushID("choice");  // a button elsewhere in the window may carry the same label
    // The toolkit's own fill would cover the whole spacing around the item, so the fills of neighbouring
    // choices and of the rows above and below would meet and a row's last choice would reach past its
    // column; the kit draws the fill itself, a little inside, behind the label.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Whether a fill is needed is known only after the item exists, and by then its label is
    // already drawn. The label therefore goes to channel 1 and the fill to channel 0, which Merge
    // puts underneath.
    ImDrawListSplitter splitter;
    splitter.Split(draw, 2);
    splitter.SetCurrentChannel(draw, 1);
    for (ImGuiCol slot : { ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive })
        ImGui::PushStyleColor(slot, ImVec4(0, 0, 0, 0));
    if (selected)
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    bool clicked = ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_None, ImVec2(choice_button_width(text), 0));
    // Must come before the fill is drawn: GetColorU32 below reads these same header slots and
    // would get the transparent overrides. The fourth pop belongs to the selected label's white
    // text.
    ImGui::PopStyleColor(selected ? 4 : 3);
    splitter.SetCurrentChannel(draw, 0);
    // The chosen value: an accent fill that stays while hovered or pressed, white text, and the white
    // 1 px selection stroke around it, the same in both looks.
    ImGuiCol fill = selected ? ImGuiCol_Header
        : ImGui::IsItemActive() ? ImGuiCol_HeaderActive
        : ImGui::IsItemHovered() ? ImGuiCol_HeaderHovered
                                 : ImGuiCol_COUNT;
    ImVec2 low(ImGui::GetItemRectMin().x + 1, ImGui::GetItemRectMin().y + 1);
    ImVec2 high(ImGui::GetItemRectMax().x - 1, ImGui::GetItemRectMax().y - 1);
    if (fill != ImGuiCol_COUNT)
        draw->AddRectFilled(low, high, ImGui::GetColorU32(fill));
    if (selected)
        draw->AddRect(low, high, ImGui::GetColorU32(ImGuiCol_NavHighlight), 0, 0, 1);
    splitter.Merge(draw);
    ImGui::PopID();
    return clicked;
}

void copy_button(Language language, std::string_view text, Rgba text_colour, Rgba border_colour)
{
    // framed_button reads its padding from the style, so this push reaches it; together with a
    // minimum height of 0 it gives a button 11 + 2 × 2 = 15 points high.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 2));
    Interaction click = framed_button(tr(language, "копировать", "copy"), k_transparent, border_colour, text_colour, 11, 0);
    ImGui::PopStyleVar();
    if (click.hovered) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::TextUnformatted(tr(language, "скопировать адрес", "copy the text"));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    // The clipboard call expects a terminated string, which a string_view does not promise, hence
    // the copy.
    if (click.clicked)
        ImGui::SetClipboardText(std::string(text).c_str());
}

void spinner(Rgba colour)
{
    float size = ImGui::GetTextLineHeight();
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    ImVec2 centre(corner.x + size / 2, corner.y + size / 2);
    // Six radians a second is a full turn in about 1.05 s. The angle comes from ImGui's clock, so
    // nothing is stored between frames and all spinners turn in step.
    float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The arc spans 4.2 radians, about 240 degrees. The radius is 2 points short of the box so
    // that the 2-point stroke stays inside it.
    draw->PathArcTo(centre, size / 2 - 2, start, start + 4.2f, 16);
    draw->PathStroke(to_imgui_u32(colour), 0, 2);
}

bool small_text_button(std::string_view text, Rgba colour)
{
    StyledText caption = small_text(text, colour);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(caption.colour));
    ImGui::PushFont(font(caption.family, caption.size));
    // The caption is also the ImGui id here, unlike in framed_button, so equal captions in one id
    // scope need an outer PushID.
    bool clicked = ImGui::Button(caption.text.c_str());
    ImGui::PopFont();
    ImGui::PopStyleColor();
    return clicked;
}

bool compact_button(const char* label)
{
    // Three points: descenders reach a point below the line of text.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 3));
    bool clicked = ImGui::ButtonEx(label, ImVec2(0, 0), ImGuiButtonFlags_AlignTextBaseLine);
    ImGui::PopStyleVar();
    return clicked;
}

void pill_badge(std::string_view text, Rgba colour)
{
    StyledText label = small_text(text, colour);
    ImFont* face = font(label.family, label.size);
    ImVec2 size = face->CalcTextSizeA(label.size, 1e9f, 0, label.text.c_str());
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImVec2 outer(size.x + 16, size.y + 6);
    ImGui::Dummy(outer);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Scaling alpha along with the channels keeps the hue: an opaque colour ends up at alpha 41. A
    // radius of half the height makes the ends half circles.
    draw->AddRectFilled(corner, ImVec2(corner.x + outer.x, corner.y + outer.y), to_imgui_u32(scaled(colour, 0.16f)), outer.y / 2);
    draw->AddText(face, label.size, ImVec2(corner.x + 8, corner.y + 3), to_imgui_u32(colour), label.text.c_str());
}

bool choice_chip(std::string_view text, bool selected, Rgba idle_fill, const ThemePalette& palette)
{
    std::string label(text);
    ImFont* face = font(FontFamily::Proportional, 12);
    ImVec2 size = face->CalcTextSizeA(12, 1e9f, 0, label.c_str(), label.c_str() + label.size());
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImVec2 outer(size.x + 20, size.y + 10);
    // The label tells chips apart, because the button's own id is the same for all of them; chips
    // with equal labels need different outer ids.
    ImGui::PushID(label.c_str(), label.c_str() + label.size());
    bool clicked = ImGui::InvisibleButton("chip", outer);
    ImGui::PopID();
    ImVec2 far(corner.x + outer.x, corner.y + outer.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    Rgba fill = selected ? scaled(palette.accent, 0.22f) : idle_fill;
    if (fill.a != 0)
        draw->AddRectFilled(corner, far, to_imgui_u32(fill), outer.y / 2);
    draw->AddRect(corner, far, to_imgui_u32(selected ? palette.accent : palette.border), outer.y / 2, 0, 1);
    draw->AddText(face, 12, ImVec2(corner.x + 10, corner.y + 5), to_imgui_u32(selected ? palette.text_strong : palette.text_muted),
        label.c_str(), label.c_str() + label.size());
    // The selection is not changed here; the chip looks selected once the caller passes the new
    // value.
    return clicked;
}

// Call it between two items. SameLine moves the cursor back beside the previous item, and NewLine
// ends that row again if the next one would cross the right edge. With the edge at 400 and the
// cursor at 350, a width of 50 stays and 60 wraps.
void same_line_if_fits(float width)
{
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + width > right)
        ImGui::NewLine();
}

const char* backend_label(Language language, MonitorBackend backend)
{
    // With no default case, compilers can warn when an enumerator is added without a label; a
    // value that matches none gets the empty string below.
    switch (backend) {
    case MonitorBackend::Auto:
        return tr(language, "авто", "auto");
    case MonitorBackend::Hyprland:
        return "hyprland headless";
    case MonitorBackend::NiriVirtual:
        return tr(language, "niri виртуальный", "niri virtual");
    case MonitorBackend::Vkms:
        return "vkms";
    case MonitorBackend::Krfb:
        return "kde krfb";
    case MonitorBackend::Mirror:
        return tr(language, "зеркало", "mirror");
    case MonitorBackend::X11:
        return "x11";
    case MonitorBackend::Gdigrab:
        return "windows gdigrab";
    case MonitorBackend::Vdd:
        return tr(language, "VDD виртуальный", "VDD virtual");
    }
    return "";
}

std::string ago_text(uint64_t ts_ms, uint64_t now)
{
    if (ts_ms == 0)
        return "—";
    // A timestamp ahead of the clock counts as age 0; the unsigned subtraction would otherwise
    // wrap to a huge age.
    uint64_t age = now > ts_ms ? now - ts_ms : 0;
    // Divisions round down and each limit starts the next unit: 59'999 ms is "59с", 60'000 is
    // "1м", and 119'999 is still "1м".
    if (age < 60'000)
        return std::to_string(age / 1000) + "с";
    if (age < 3'600'000)
        return std::to_string(age / 60'000) + "м";
    if (age < 86'400'000)
        return std::to_string(age / 3'600'000) + "ч";
    return std::to_string(age / 86'400'000) + "д";
}

std::string ago_text(uint64_t ts_ms)
{
    // Reads the clock on every call; rows that must agree on the moment can pass one shared value
    // to the other overload.
    return ago_text(ts_ms, now_ms());
}

}  // namespace trv
