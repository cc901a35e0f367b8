/*
 * Draws the window's top and status bars from the kept status snapshot, and supplies the small
 * text helpers they use. ImGui places items from left to right, so groups on the right are
 * measured first and then started at the computed position. Measuring and drawing must therefore
 * use the same font, size and gaps. Clicks in the top bar go straight to the window actions, which
 * change the record during the frame.
 */
#include "gui/bars.hpp"

#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "trv/version.hpp"

#include <imgui.h>

namespace trv {

namespace {

// A button in the theme's default look whose caption is a styled text; its width, for right-to-left rows.
float styled_button_width(const StyledText& caption)
{
    // The huge width limit and the zero wrap width give the size of the text on one line. Padding
    // is added on both sides, as ImGui does for a button of automatic width.
    ImFont* face = font(caption.family, caption.size);
    return face->CalcTextSizeA(caption.size, 1e9f, 0, caption.text.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

bool styled_button(const StyledText& caption, const char* tooltip)
{
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(caption.colour));
    ImGui::PushFont(font(caption.family, caption.size));
    bool clicked = ImGui::Button(caption.text.c_str(), ImVec2(0, 30));
    ImGui::PopFont();
    ImGui::PopStyleColor();
    // The hover test refers to the last item, so it must directly follow the button. The "%s"
    // keeps a percent sign in the text from being read as a format.
    if (tooltip && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

void draw_top_bar_actions(GuiApp& app, const ThemePalette& palette, float right)
{
    const std::string address = app.status.addresses.empty() ? std::string() : app.status.addresses.front();
    // The caption names the look a click leads to, not the current one: in the dark look it says
    // "light".
    StyledText theme = small_text(app.dark ? tr(app.lang, "светлая", "light") : tr(app.lang, "тёмная", "dark"), palette.text_muted);
    StyledText language = small_text(language_caption(app.lang), palette.text_muted);
    StyledText copy { address, FontFamily::Monospace, 11, palette.text_faint };
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    // ImGui lays rows out left to right: measure the group, then start it where it ends at `right`.
    float width = styled_button_width(theme) + spacing + styled_button_width(language) + 8;
    // With an address the row is copy button, spacing + 8, language, spacing, theme. That is the
    // three widths plus two spacings and 8, the same sum as here, so a changed gap must be changed
    // in both places.
    if (!address.empty())
        width += spacing + styled_button_width(copy);
    ImGui::SameLine(right - width);
    if (!address.empty()) {
        if (styled_button(copy, tr(app.lang, "скопировать адрес", "copy address"))) {
            ImGui::SetClipboardText(address.c_str());
            set_toast(app, tr(app.lang, "адрес скопирован", "address copied"), true);
        }
        ImGui::SameLine(0, spacing + 8);
    } else {
        ImGui::Dummy(ImVec2(8, 0));
        ImGui::SameLine();
    }
    // The captions were made before this click, so the new language shows on them from the next
    // frame.
    if (styled_button(language, tr(app.lang, "переключить язык", "switch the language")))
        set_language(app, next_language(app.lang));
    ImGui::SameLine();
    if (styled_button(theme, nullptr))
        set_dark_theme(app, !app.dark);
}

}  // namespace

std::string uptime_text(uint64_t u)
{
    // Only the two largest units are shown. For 93784 seconds, days is 1 and the remaining 7384
    // seconds give 2 hours, so the text is "1д 2ч". 3725 gives "1ч 2м", and anything under a
    // minute gives "0м".
    uint64_t days = u / 86'400;
    uint64_t hours = (u % 86'400) / 3600;
    uint64_t minutes = (u % 3600) / 60;
    if (u >= 86'400)
        return std::to_string(days) + "д " + std::to_string(hours) + "ч";
    if (u >= 3600)
        return std::to_string(hours) + "ч " + std::to_string(minutes) + "м";
    return std::to_string(minutes) + "м";
}

const char* language_caption(Language lang)
{
    switch (lang) {
    case Language::Russian:
        return "RU";
    case Language::English:
        return "EN";
    case Language::Ukrainian:
        return "UK";
    }
    // Reached only by a value outside the enum, since each listed language returns above.
    return "--";
}

Language next_language(Language lang)
{
    // The button cycles Russian, English, Ukrainian and back to Russian. A new language must be
    // linked into this ring, or clicking will never reach it.
    switch (lang) {
    case Language::Russian:
        return Language::English;
    case Language::English:
        return Language::Ukrainian;
    case Language::Ukrainian:
        break;
    }
    return Language::Russian;
}

void draw_top_bar(GuiApp& app, const ThemePalette& palette)
{
    float right = ImGui::GetWindowContentRegionMax().x;
    // Centres a row 30 high, the height styled_button uses, in a space of 54: it starts 12 from
    // the top.
    ImGui::SetCursorPosY((54 - 30) / 2.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::PushFont(font(FontFamily::Monospace, 18));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(palette.text_strong));
    ImGui::TextUnformatted("torvaline");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine(0, 6);
    draw_styled(small_text("daemon", palette.text_faint));
    ImGui::SameLine(0, 14);
    // This comes from the snapshot, so the dot changes when the status is next taken, not at the
    // moment the server does.
    bool running = app.status.viiper.running;
    status_dot(running ? palette.ok : palette.warn, true);
    ImGui::SameLine();
    wrapped_text(running ? tr(app.lang, "viiper работает", "viiper running") : tr(app.lang, "viiper выключен", "viiper off"),
        FontFamily::Proportional, 11.5f, palette.text_muted);
    draw_top_bar_actions(app, palette, right);
}

void draw_status_bar(GuiApp& app, const ThemePalette& palette)
{
    const DaemonStatus& status = app.status;
    // fill_braces takes views, and the temporary uptime string lives until the end of this
    // statement. The result owns its text, so nothing dangles afterwards.
    std::string left = fill_braces("{} · {} · {}", { status.platform, uptime_text(status.uptime_secs), k_version });
    draw_styled(small_text(left, palette.text_faint));
    StyledText clients = small_text(
        fill_braces("{} {}", { std::to_string(status.connected_clients), tr(app.lang, "клиентов", "clients") }), palette.text_faint);
    StyledText pads = small_text(
        fill_braces("{} {}", { std::to_string(status.pads.size()), tr(app.lang, "падов", "pads") }), palette.text_faint);
    // One font face measures both texts, so clients and pads must keep the same style.
    ImFont* face = font(pads.family, pads.size);
    float pads_width = face->CalcTextSizeA(pads.size, 1e9f, 0, pads.text.c_str()).x;
    float clients_width = face->CalcTextSizeA(clients.size, 1e9f, 0, clients.text.c_str()).x;
    float right = ImGui::GetWindowContentRegionMax().x;
    // With right at 800, pads 50 wide and clients 70 wide, clients starts at 670 and ends at 740;
    // pads starts at 750, leaving the gap of 10.
    ImGui::SameLine(right - pads_width - 10 - clients_width);
    draw_styled(clients);
    ImGui::SameLine(right - pads_width);
    draw_styled(pads);
}

}  // namespace trv
