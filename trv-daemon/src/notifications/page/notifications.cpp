/*
 * Draws the notifications page anew each frame: a card with the recording switch, hint and
 * buttons, then one card for each recent record. What is shown comes from the status in the
 * PageView, while clicks act on the shared store, so a click does not alter the list being walked.
 * The switch position lives in the page state and is passed on to the store and the configuration
 * only when it changes.
 */
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/page_body.hpp"
#include "gui/pages/pages.hpp"
#include "gui/theme/widgets.hpp"
#include "notifications/actions.hpp"
#include "notifications/page/notifications_model.hpp"
#include "state.hpp"
#include "trv/paths.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

namespace {

constexpr const char* k_close_glyph = "\xEE\x97\x8D";  // U+E5CD "close"

// The switch step: the store follows at once, then the configuration is written (its own error toast).
void set_mirroring(GuiApp& app, bool on)
{
    set_notifications_recording(*app.state->notifications, on);
    (void)save_config_change(app, [on](DaemonConfig& config) { config.notifications.enabled = on; });
}

void draw_switch_row(GuiApp& app, const NotificationsStatus& status, const ThemePalette& palette)
{
    // Keeps 170 pixels free for the switch but never narrows the text below 160: 600 available
    // gives a column of 430 and the switch at 450, while 300 gives 160 and 180.
    float column = std::max(160.0f, ImGui::GetContentRegionAvail().x - 170);
    // The group makes the two text lines one item, so SameLine puts the switch beside the pair and
    // not beside the second line.
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
    wrapped_text(tr(app.lang, "зеркалирование", "mirroring"), FontFamily::Proportional, 14, palette.text_strong);
    wrapped_text(notifications_status_line(status, app.lang), FontFamily::Proportional, 12, palette.text_muted);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImGui::SameLine(column + 20);
    // The toggle works on the page's own field, so by the time a change is reported the field
    // holds the new position.
    if (toggle_switch("##notifications_enabled", app.pages.notifications.enabled, palette).changed)
        set_mirroring(app, app.pages.notifications.enabled);
}

void draw_settings_card(GuiApp& app, const NotificationsStatus& status, const ThemePalette& palette)
{
    card_frame(palette, [&] {
        draw_switch_row(app, status, palette);
        if (auto hint = notifications_hint(status, app.lang))
            text_label(hint->text, hint->error ? palette.err : palette.warn);
        if (outline_button(tr(app.lang, "проверить", "test"), palette.text, palette.border_strong).clicked)
            send_test_notification(*app.state->notifications);
        ImGui::SameLine();
        if (outline_button(tr(app.lang, "очистить", "clear"), palette.text, palette.border_strong).clicked)
            notifications_clear(*app.state->notifications);
    });
}

// A borderless button showing one icon glyph; true when clicked.
bool icon_button(const char* glyph, Rgba colour, float size)
{
    // The font must be pushed before the button is drawn, or the glyph would be looked up in the
    // text font. Every push needs its pop, two for the colours, so the click is kept until the
    // style is restored.
    ImGui::PushFont(font(FontFamily::Material, size));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colour));
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(k_transparent));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 2));
    bool clicked = ImGui::Button(glyph);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    return clicked;
}

void draw_record_card(GuiApp& app, const Notification& record, uint64_t now, const ThemePalette& palette)
{
    NotificationCardText text = notification_card_text(record, now);
    card_frame(palette, [&] {
        float right_edge = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
        status_dot(urgency_colour(record.urgency, palette), true);
        ImGui::SameLine();
        wrapped_text(text.app, FontFamily::Proportional, 12.5f, palette.text_strong);
        ImGui::SameLine();
        text_label(text.age, palette.text_faint);
        ImGui::SameLine();
        // The 8 is the icon button's horizontal padding, 4 on each side.
        float close_width = ImGui::GetFontSize() + 8;
        // Moves the button to the right edge unless the text already reaches further: with an edge
        // at 500 and a width of 21 it starts at 479, but after text ending at 490 it stays there.
        ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right_edge - close_width),
            ImGui::GetCursorScreenPos().y));
        if (icon_button(k_close_glyph, palette.text_muted, 13))
            close_desktop_notification(*app.state->notifications, record.id);
        wrapped_text(text.summary, FontFamily::Proportional, 14, palette.text);
        if (!text.body.empty())
            text_label(text.body, palette.text_muted);
    });
}

}  // namespace

void draw_notifications_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    const NotificationsStatus& status = view.status.notifications;
    draw_settings_card(app, status, palette);
    ImGui::Dummy(ImVec2(0, 10));
    if (status.recent.empty()) {
        card_frame(palette, [&] {
            text_label(tr(app.lang, "пока пусто. уведомления появятся здесь.", "nothing yet. notifications will appear here."),
                palette.text_muted);
        });
        return;
    }
    // Read once, so the ages on all cards are measured from the same moment.
    uint64_t now = now_ms();
    for (size_t i = 0; i < status.recent.size(); ++i) {
        // The close buttons all carry the same glyph as their label; without an ID for each card
        // ImGui could not tell them apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::Dummy(ImVec2(0, 6));
        draw_record_card(app, status.recent[i], now, palette);
        ImGui::PopID();
    }
}

}  // namespace trv
