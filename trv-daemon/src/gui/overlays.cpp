/*
 * Draws the layers above the panels: the deck's picture scaled to the window with its own close
 * button, and the toast near the bottom edge. The fullscreen view ends by clearing
 * app.pages.deck.fullscreen, which takes effect on the next frame because the current one is still
 * drawn to its end. Positions are worked out anew from DisplaySize in each call, so both follow a
 * resize.
 */
#include "gui/overlays.hpp"

#include "deck/deck.hpp"
#include "gui/app.hpp"
#include "gui/fonts.hpp"
#include "gui/theme/widgets.hpp"
#include "state.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

namespace {

constexpr ImGuiWindowFlags k_overlay_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
    | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

// The frame is read under the deck's mutex. Without a frame of positive size the window's own
// ratio is used, which makes the picture fill the window; the max avoids dividing by a zero
// height.
float deck_aspect(GuiApp& app, ImVec2 window)
{
    DeckViewState& deck = *app.state->deck;
    {
        std::lock_guard lock(deck.mutex);
        if (deck.frame && deck.frame->width > 0 && deck.frame->height > 0)
            return float(deck.frame->width) / float(deck.frame->height);
    }
    return window.x / std::max(window.y, 1.0f);
}

void fullscreen_picture(GuiApp& app, const ThemePalette& palette, ImVec2 window)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(0, 0), window, IM_COL32(0, 0, 0, 255));
    if (app.pages.deck.texture) {
        float aspect = deck_aspect(app, window);
        // Fits the whole picture and centres it. A 1280×800 frame (1.6) in a 1920×1080 window
        // (1.78) is limited by height: 1728×1080, with 96 px bars left and right. In a 1000×1000
        // window it is limited by width: 1000×625.
        ImVec2 size = window.x / window.y > aspect ? ImVec2(window.y * aspect, window.y) : ImVec2(window.x, window.x / aspect);
        ImVec2 corner((window.x - size.x) / 2, (window.y - size.y) / 2);
        draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(app.pages.deck.texture->id)), corner,
            ImVec2(corner.x + size.x, corner.y + size.y));
    }
    const char* hint = tr(app.lang, "клик или esc — выйти", "click or esc to leave");
    ImFont* face = font(FontFamily::Proportional, 12);
    ImVec2 hint_size = face->CalcTextSizeA(12, 1e9f, 0, hint);
    draw->AddText(face, 12, ImVec2(window.x - 14 - hint_size.x, window.y - 10 - hint_size.y), to_imgui_u32(palette.text_faint), hint);
}

bool close_button(GuiApp& app, const ThemePalette& palette, ImVec2 window)
{
    // The pivot (1, 0) pins the window's top right corner, 16 px in from both edges, whatever its
    // automatic size.
    ImGui::SetNextWindowPos(ImVec2(window.x - 16, 16), ImGuiCond_Always, ImVec2(1, 0));
    ImGui::SetNextWindowBgAlpha(0);
    ImGui::Begin("##deck-close", nullptr, k_overlay_flags | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 170 / 255.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(palette.border_strong));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(palette.text));
    ImGui::PushFont(font(FontFamily::Material, 20));
    bool clicked = ImGui::Button("\xEE\x97\x8D", ImVec2(40, 40));  // U+E5CD, the close icon
    ImGui::PopFont();
    // Font and colours are popped before the tooltip, so it gets the normal style; IsItemHovered
    // still refers to the button.
    ImGui::PopStyleColor(3);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr(app.lang, "выйти из полноэкранного режима", "leave fullscreen"));
    ImGui::End();
    return clicked;
}

}  // namespace

void draw_deck_fullscreen(GuiApp& app, const ThemePalette& palette)
{
    ImVec2 window = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(window);
    // Begin reads the padding, so it can be popped right after; at zero the invisible button
    // starts in the window's corner and covers all of it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##deck-fullscreen", nullptr, k_overlay_flags | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    bool clicked = ImGui::InvisibleButton("##deck-picture", window);
    fullscreen_picture(app, palette, window);
    ImGui::End();
    // The false turns off key repeat, so a held Escape counts once.
    bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    // Losing the texture also leaves fullscreen, otherwise a black window would stay up with only
    // the hint on it.
    if (clicked || escape || !app.pages.deck.texture)
        app.pages.deck.fullscreen = false;
    if (close_button(app, palette, window))
        app.pages.deck.fullscreen = false;
}

void draw_toast(const Toast& toast, const ThemePalette& palette)
{
    Rgba colour = toast.success ? palette.ok : palette.err;
    ImVec2 window = ImGui::GetIO().DisplaySize;
    // The pivot (0.5, 1) fixes the bottom centre 46 px above the window's edge, so longer text
    // grows evenly to both sides and more lines grow upwards.
    ImGui::SetNextWindowPos(ImVec2(window.x / 2, window.y - 46), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(palette.bg_inset));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(colour));
    ImGui::Begin("##toast", nullptr, k_overlay_flags | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PushFont(font(FontFamily::Proportional, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colour));
    // Unformatted output keeps a percent sign in the message from being read as a format.
    ImGui::TextUnformatted(toast.message.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
}

}  // namespace trv
