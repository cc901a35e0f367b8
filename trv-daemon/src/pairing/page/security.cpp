/*
 * Draws the security page: the pause notice if there is one, a card for password, public access
 * and API token, a card of paired clients and a reset card. Each frame draws from one
 * configuration snapshot, while the typed passwords and the rotated token stay in
 * app.pages.security between frames. The drawing code edits no configuration itself: a click calls
 * a security_ action, and a changed configuration becomes visible once a later frame takes a new
 * snapshot.
 */
#include "gui/app.hpp"
#include "gui/page_body.hpp"
#include "gui/pages/pages.hpp"
#include "gui/pages/setup_flow.hpp"
#include "gui/theme/widgets.hpp"
#include "pairing/page/security_model.hpp"
#include "pairing/page/security_pause.hpp"
#include "state.hpp"
#include "trv/config.hpp"
#include "trv/paths.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

namespace {

void heading(std::string_view text, const ThemePalette& palette)
{
    wrapped_text(text, FontFamily::Proportional, 15, palette.text_strong);
}

void draw_password_change(GuiApp& app, const ThemePalette& palette)
{
    // Both password fields are drawn before this checkbox, so a click changes their masking from
    // the next frame on.
    ImGui::Checkbox(tr(app.lang, "показать", "show"), &app.pages.security.show_password);
    ImGui::SameLine();
    // ImGui ignores clicks inside a disabled block, so the change starts only when both entries
    // pass the rule. EndDisabled has to follow on every path.
    ImGui::BeginDisabled(!password_change_allowed(app.pages.security.password, app.pages.security.password_repeat));
    if (outline_button(tr(app.lang, "сменить", "change"), palette.text, palette.border_strong).clicked)
        security_change_password(app);
    ImGui::EndDisabled();
}

void draw_security_public_toggle(GuiApp& app, bool allow_public, const ThemePalette& palette)
{
    // The texts wrap before the switch, which starts 34 from the right edge; 54 leaves a gap of
    // 20. With the edge at 600 and the cursor at 20, left is 526. On a narrow card it stays at
    // 160.
    float left = std::max(160.0f, card_inner_right() - ImGui::GetCursorPosX() - 54);
    // Grouping makes the two texts one item, so the switch is placed beside the whole block and
    // not beside its last line.
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + left);
    wrapped_text(tr(app.lang, "доступ из публичных сетей", "public network access"), FontFamily::Proportional, 14, palette.text_strong);
    wrapped_text(tr(app.lang, "по умолчанию только локальная сеть. включайте только с vpn.",
                     "local network only by default. enable only behind a vpn."),
        FontFamily::Proportional, 12, palette.text_muted);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    same_line_at(card_inner_right() - 34);
    bool on = allow_public;
    if (toggle_switch("##allow_public", on, palette).changed)
        security_set_public(app, on);
}

void draw_api_token_row(GuiApp& app, const ThemePalette& palette)
{
    heading(tr(app.lang, "токен api", "api token"), palette);
    // Right alignment needs the button's width before it is drawn. The label is measured after
    // caption_case because letter case changes the width: a text of 80 with padding 8 starts 96
    // left of the edge.
    std::string rotate = caption_case(tr(app.lang, "создать новый", "rotate"));
    float width = ImGui::CalcTextSize(rotate.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
    same_line_at(card_inner_right() - width);
    if (outline_button(tr(app.lang, "создать новый", "rotate"), palette.text, palette.border_strong).clicked)
        security_rotate_token(app);
    text_label(tr(app.lang, "при смене токена все подключённые деки должны спариться заново.",
                   "rotating the token makes every paired deck pair again."),
        palette.text_muted);
    // Holds a value only after a rotation; until then the row is left out.
    if (app.pages.security.rotated_token)
        draw_value_row(*app.pages.security.rotated_token, palette, app.lang);
}

void draw_client_forget(GuiApp& app, const ClientRecord& client, const ThemePalette& palette)
{
    StyledText forget = small_text(tr(app.lang, "забыть", "forget"), palette.err);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(forget.colour));
    ImGui::PushFont(font(forget.family, forget.size));
    bool clicked = ImGui::Button(forget.text.c_str());
    // Font and colour are popped before the action runs, so ImGui's style stacks are balanced
    // whatever the action does.
    ImGui::PopFont();
    ImGui::PopStyleColor();
    if (clicked)
        security_forget_client(app, client.id);
}

void draw_client_rows(GuiApp& app, const std::vector<ClientRecord>& clients, const ThemePalette& palette)
{
    if (clients.empty()) {
        text_label(tr(app.lang, "никого", "none"), palette.text_muted);
        return;
    }
    // One clock reading and one column position serve all rows, so ages are comparable and the
    // buttons line up.
    uint64_t now = now_ms();
    float right = card_inner_right() - ImGui::CalcTextSize(tr(app.lang, "забыть", "forget")).x - 2 * ImGui::GetStyle().FramePadding.x;
    for (size_t i = 0; i < clients.size(); ++i) {
        // The buttons all carry the same label, from which ImGui derives their identity; the row
        // index keeps them apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginGroup();
        wrapped_text(clients[i].name, FontFamily::Proportional, 13, palette.text);
        text_label(client_detail_text(clients[i], now), palette.text_faint);
        ImGui::EndGroup();
        same_line_at(right);
        draw_client_forget(app, clients[i], palette);
        ImGui::PopID();
    }
}

}  // namespace

void draw_security_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    // A copy for the whole frame: forgetting a client during the loop edits the shared
    // configuration, not the list being walked.
    const DaemonConfig config = config_snapshot(*app.state->config);
    if (draw_pairing_pause_card(app, palette))
        ImGui::Dummy(ImVec2(0, 10));
    card_frame(palette, [&] {
        heading(tr(app.lang, "сменить пароль", "change password"), palette);
        draw_styled(small_text(tr(app.lang, "новый пароль", "new password"), palette.text_muted));
        // ImGui does not show what follows "##", but uses it as identity, so the two password
        // fields need different names.
        text_field("##new_password", app.pages.security.password, k_password_field_cap, !app.pages.security.show_password);
        draw_styled(small_text(tr(app.lang, "ещё раз", "repeat"), palette.text_muted));
        text_field("##new_password_repeat", app.pages.security.password_repeat, k_password_field_cap, !app.pages.security.show_password);
        draw_password_change(app, palette);
        card_separator(palette);
        draw_security_public_toggle(app, config.allow_public, palette);
        card_separator(palette);
        draw_api_token_row(app, palette);
    });
    ImGui::Dummy(ImVec2(0, 10));
    card_frame(palette, [&] {
        heading(tr(app.lang, "клиенты", "clients"), palette);
        draw_client_rows(app, config.clients, palette);
    });
    ImGui::Dummy(ImVec2(0, 10));
    card_frame(palette, [&] {
        heading(tr(app.lang, "сброс настройки", "reset setup"), palette);
        text_label(tr(app.lang, "удаляет пароль сопряжения и снова открывает мастер.",
                       "removes the pairing password and opens the wizard again."),
            palette.text_muted);
        if (outline_button(tr(app.lang, "сбросить пароль", "reset password"), palette.text, palette.border_strong).clicked)
            security_reset(app);
    });
}

}  // namespace trv
