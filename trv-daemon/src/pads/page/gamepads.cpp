// The gamepads page: the VIIPER card, the new-pad form, the box of the pad just created and one card per
// pad. What each row says comes from gamepads_model; the buttons call gamepads_actions and the shell's
// VIIPER actions.
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/pages/page_rows.hpp"
#include "gui/pages/pages.hpp"
#include "gui/pages/wizard_model.hpp"
#include "gui/theme/widgets.hpp"
#include "pads/page/gamepads_actions.hpp"
#include "pads/page/gamepads_model.hpp"
#include "state.hpp"
#include "status/status.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <imgui.h>

namespace trv {

namespace {

constexpr const char* k_close_glyph = "\xEE\x97\x8D";  // U+E5CD

// A one-line code label, so several can share a row.
void code_item(std::string_view text, Rgba colour)
{
    ImGui::PushFont(font(FontFamily::Monospace, 12));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colour));
    // A string_view need not end in a zero byte, so the end pointer is passed. The text is also
    // not treated as a format, which keeps a '%' in it harmless.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void draw_viiper_buttons(GuiApp& app, const ViiperStatus& viiper, const ThemePalette& palette, float right)
{
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    switch (viiper_card_buttons(viiper)) {
    case ViiperCardButtons::StopAndRestart: {
        const char* stop = tr(app.lang, "стоп", "stop");
        const char* restart = tr(app.lang, "перезапуск", "restart");
        // The pair is right-aligned by subtracting its widths from the right edge. With right 600,
        // widths 90 and 50 and spacing 8, the stop button starts at 600 - 90 - 8 - 50 = 452. The
        // spacing must be the one SameLine uses below, or the second button misses the edge.
        continue_row_at(right - outline_button_width(restart) - spacing - outline_button_width(stop));
        if (outline_button(stop, palette.text, palette.border_strong).clicked)
            stop_viiper_from_gui(app);
        ImGui::SameLine();
        if (outline_button(restart, palette.text, palette.border_strong).clicked)
            start_viiper_async(app, true);
        break;
    }
    case ViiperCardButtons::Start: {
        const char* start = tr(app.lang, "запустить", "start");
        continue_row_at(right - outline_button_width(start));
        if (primary_button(start, palette.primary_bg, palette.primary_text).clicked)
            start_viiper_async(app, false);
        break;
    }
    case ViiperCardButtons::None:
        break;
    }
}

void draw_viiper_status_rows(GuiApp& app, const ViiperStatus& viiper, const ThemePalette& palette)
{
    float right = row_right();
    // Lowers the plain text to the baseline of framed items, so that the title lines up with the
    // buttons on its row.
    ImGui::AlignTextToFramePadding();
    plain_label("viiper", 16, palette.text);
    ImGui::SameLine();
    outline_tag(viiper.running ? "running" : "off", viiper.running ? palette.ok : palette.err);
    ImGui::SameLine();
    if (viiper.password_set)
        outline_tag(tr(app.lang, "ключ есть", "key found"), palette.ok);
    else
        outline_tag(tr(app.lang, "без пароля", "no key"), palette.text_muted);
    // Comes last on the row: the buttons jump to an offset from the right edge and leave no room
    // for labels after them.
    draw_viiper_buttons(app, viiper, palette, right);

    code_item("api " + viiper.api_addr, palette.text_muted);
    ImGui::SameLine(0, 10);
    code_item("usb " + viiper.usb_addr, palette.text_muted);
    ImGui::SameLine(0, 10);
    code_item(viiper.usbip_installed ? "usbip ok" : "usbip missing", viiper.usbip_installed ? palette.ok : palette.warn);
    // The SameLine belongs inside the condition; without a following item it would pull the error
    // text below onto this row.
    if (!viiper.version.empty()) {
        ImGui::SameLine(0, 10);
        code_item(ellipsize(viiper.version, k_pad_name_display_chars), palette.text_faint);
    }
    if (!viiper.error.empty())
        text_label(ellipsize(viiper.error, k_viiper_error_display_chars), palette.err);
}

void draw_viiper_key_rows(GuiApp& app, const ViiperStatus& viiper, const ThemePalette& palette)
{
    GamepadsPageState& page = app.pages.gamepads;
    draw_styled(small_text(tr(app.lang, "пароль viiper", "viiper password"), palette.text_faint));
    // The "##" prefix hides the label and leaves it as the widget's id. The stored password is
    // read from the configuration on each draw and passed along with the page's edit buffer, and
    // the flag is negated because the field asks whether to mask.
    stored_text_field("##viiper_password", page.viiper_password,
        stored_config_text(*app.state->config, [](const DaemonConfig& config) { return config.viiper.password; }),
        k_password_field_cap, !page.viiper_password_visible, 280);
    ImGui::SameLine();
    // The field above has already been drawn, so a click shows its effect on the next frame.
    if (small_button(page.viiper_password_visible ? "hide" : "show", palette.text_muted))
        page.viiper_password_visible = !page.viiper_password_visible;
    ImGui::SameLine();
    // Both save buttons of this card have the same label, and ImGui derives a button's id from it.
    // The "password" and "source" scopes keep the two apart, so a click reaches the right one.
    ImGui::PushID("password");
    if (small_button(tr(app.lang, "сохранить", "save"), palette.text_muted))
        save_viiper_password(app);
    ImGui::PopID();
    ImGui::SameLine();
    text_label(viiper_key_note(viiper, app.lang), palette.text_faint);

    // Held in a local because the field takes a bare pointer to it as its hint; the string must
    // live through that call and is used again in the note below.
    std::string builtin = builtin_viiper_source_text();
    draw_styled(small_text(tr(app.lang, "источник обновлений viiper", "viiper update source"), palette.text_faint));
    stored_text_field("##viiper_source", page.viiper_source,
        stored_config_text(*app.state->config, [](const DaemonConfig& config) { return config.viiper.source; }),
        k_text_field_cap, false, 280, builtin.c_str());
    ImGui::SameLine();
    ImGui::PushID("source");
    if (small_button(tr(app.lang, "сохранить", "save"), palette.text_muted))
        save_viiper_source(app);
    ImGui::PopID();
    ImGui::SameLine();
    text_label(tr(app.lang, "пусто = ", "empty = ") + builtin, palette.text_faint);
}

void draw_new_pad_card(GuiApp& app, const ThemePalette& palette)
{
    GamepadsPageState& page = app.pages.gamepads;
    draw_styled(small_text(tr(app.lang, "новый пад", "new pad"), palette.text_faint));
    text_field("##new_pad_name", page.new_pad_name, k_pad_name_field_cap, false, 260, tr(app.lang, "имя (необязательно)", "name (optional)"));
    ImGui::SameLine();
    // The label is a string_view, while BeginCombo needs zero-terminated text, hence the copy; the
    // rows below do the same.
    std::string current(pad_kind_label(page.new_pad_kind));
    ImGui::SetNextItemWidth(150);
    // EndCombo may be called only when BeginCombo returned true, so it stays inside this block.
    if (ImGui::BeginCombo("##new_pad_kind", current.c_str())) {
        for (const PadKindRow& row : pad_kind_rows()) {
            std::string label(pad_kind_label(row.kind));
            if (ImGui::Selectable(label.c_str(), row.kind == page.new_pad_kind))
                page.new_pad_kind = row.kind;
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (primary_button(tr(app.lang, "создать", "create"), palette.primary_bg, palette.primary_text).clicked)
        create_pad_from_window(app);
    // Drawn after the combo, so a kind chosen in this frame is already the one described.
    text_label(pad_kind_description(page.new_pad_kind, app.lang), palette.text_faint);
}

// Draws the box for the pad made last. `pad` is a reference into the page state that the close
// button clears, so the click is only remembered at the top and carried out after the last use of
// `pad`.
void draw_created_pad_box(GuiApp& app, const CreatedPad& pad, const ThemePalette& palette)
{
    float right = row_right();
    plain_label(tr(app.lang, "пад создан", "pad created"), 15, palette.ok);
    // The close glyph is a private-use code point that needs the icon font, so the font stays
    // pushed until the button is drawn. Its size must match the one measured on the next line.
    ImGui::PushFont(font(FontFamily::Material, 13));
    // A button is as wide as its text plus the frame padding on both sides. A glyph of 13 with
    // padding 4 makes 21, so with right 600 the button starts at 579.
    continue_row_at(right - text_width(FontFamily::Material, 13, k_close_glyph) - 2 * ImGui::GetStyle().FramePadding.x);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(palette.text_muted));
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(k_transparent));
    bool close = ImGui::Button(k_close_glyph);
    // Takes off both colours pushed above; the count must follow the number of pushes, or the
    // style leaks into later widgets.
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    code_label(created_pad_line(pad.info), palette.text);
    text_label(tr(app.lang, "секрет udp показывается один раз. steam deck получает его автоматически при создании пада.",
                   "the udp secret is shown once. the steam deck receives it automatically when it creates a pad."),
        palette.text_muted);
    code_item(shown_secret(pad, app.pages.gamepads.created_pad_secret_visible), palette.link);
    ImGui::SameLine();
    // The password row uses the same "show" and "hide" labels, so this button gets an id scope of
    // its own.
    ImGui::PushID("secret");
    if (small_button(app.pages.gamepads.created_pad_secret_visible ? "hide" : "show", palette.text_muted))
        app.pages.gamepads.created_pad_secret_visible = !app.pages.gamepads.created_pad_secret_visible;
    ImGui::PopID();
    ImGui::SameLine();
    // Gets the secret itself, not the text from shown_secret, so copying does not depend on
    // whether the secret is visible.
    copy_button(app.lang, pad.udp_secret, palette.text_muted, palette.border);
    if (close)
        app.pages.gamepads.created_pad.reset();  // last: `pad` refers into it
}

void rumble_bar(float fill, const ThemePalette& palette)
{
    // Read before Dummy, which moves the cursor on. Dummy reserves the 60 by 8 area in the layout,
    // because shapes added to the draw list take up no space themselves.
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(60, 8));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(corner, ImVec2(corner.x + 60, corner.y + 8), to_imgui_u32(palette.bg_inset));
    // The fill is a share from 0 to 1 and is not clamped here: 0.5 paints 30 of the 60 pixels, and
    // a value above 1 would run past the bar.
    if (fill > 0)
        draw->AddRectFilled(corner, ImVec2(corner.x + 60 * fill, corner.y + 8), to_imgui_u32(palette.accent));
}

void draw_pad_card(GuiApp& app, const PadInfo& pad, const ThemePalette& palette, uint64_t now)
{
    PadCardText text = pad_card_text(pad, app.lang, now);
    float right = row_right();
    status_dot(pad.connected ? palette.ok : palette.text_faint, pad.connected);
    ImGui::SameLine();
    plain_label(text.name, 14.5f, palette.text);
    ImGui::SameLine();
    outline_tag(text.kind, palette.text_muted);
    if (pad.connected) {
        ImGui::SameLine();
        outline_tag(tr(app.lang, "онлайн", "online"), palette.ok);
    }
    const char* remove = tr(app.lang, "удалить", "remove");
    continue_row_at(right - small_button_width(remove));
    // The rest of the card still reads `pad` after this call, so the status list being drawn must
    // stay unchanged until the frame is done with it.
    if (small_button(remove, palette.err))
        remove_pad_from_window(app, pad.id);

    code_item(text.id, palette.text_faint);
    ImGui::SameLine(0, 8);
    code_item(text.bus, palette.text_faint);
    ImGui::SameLine(0, 8);
    code_item(text.input, palette.text_faint);
    // Without a value the whole rumble row is left out, so the card is one line shorter.
    if (auto fill = rumble_fill(pad.rumble)) {
        draw_styled(small_text("rumble", palette.text_faint));
        ImGui::SameLine();
        rumble_bar((*fill)[0], palette);
        ImGui::SameLine();
        rumble_bar((*fill)[1], palette);
    }
    if (!pad.error.empty())
        text_label(ellipsize(pad.error, k_viiper_error_display_chars), palette.err);
}

}  // namespace

// Draws the page anew each frame from the status in `view`, while what the user types or toggles
// lives in app.pages.gamepads and so survives between frames.
void draw_gamepads_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    const ViiperStatus& viiper = view.status.viiper;
    card_frame(palette, [&] {
        draw_viiper_status_rows(app, viiper, palette);
        draw_viiper_key_rows(app, viiper, palette);
    });
    gap(10);
    card_frame(palette, [&] { draw_new_pad_card(app, palette); });
    if (app.pages.gamepads.created_pad) {
        gap(10);
        // The close button can empty the optional during this call, so created_pad must not be
        // dereferenced after it without a new check.
        card_frame(palette, [&] { draw_created_pad_box(app, *app.pages.gamepads.created_pad, palette); });
    }
    gap(10);
    if (view.status.pads.empty()) {
        card_frame(palette, [&] {
            text_label(tr(app.lang, "падов пока нет. steam deck создаёт их сам, когда вы включаете «виртуальный геймпад».",
                           "no pads yet. the steam deck creates them when you enable “virtual gamepad”."),
                palette.text_muted);
        });
        return;
    }
    // Read once, so that the input ages on all cards are reckoned from the same moment.
    uint64_t now = now_ms();
    for (const PadInfo& pad : view.status.pads) {
        gap(8);
        // Every card has a remove button with the same label; the pad's id, unique in the
        // manager's map, keeps their ImGui ids distinct. The matching PopID must run for each
        // card.
        ImGui::PushID(pad.id.c_str());
        card_frame(palette, [&] { draw_pad_card(app, pad, palette, now); });
        ImGui::PopID();
    }
}

}  // namespace trv
