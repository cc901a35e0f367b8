// The overview page: the update banner, the notice that pairing is paused, the computer card, two columns of service cards and the paired
// clients. What a card says comes from overview_cards.cpp; this file only places it. A button that leads
// to another page writes `requested`, which takes effect after the last card (the later click wins).
#include "notifications/actions.hpp"
#include "status/page/overview.hpp"

#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/pages/page_rows.hpp"
#include "gui/pages/pages.hpp"
#include "gui/theme/widgets.hpp"
#include "monitor/monitor.hpp"
#include "notifications/notifications.hpp"
#include "pairing/page/security_pause.hpp"
#include "state.hpp"
#include "trv/paths.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

namespace {

using RequestedPage = std::optional<Page>;

constexpr const char* k_update_glyph = "\xEE\x99\xA8";  // U+E668

bool outlined(std::string_view text, const ThemePalette& palette)
{
    return outline_button(text, palette.text, palette.border_strong).clicked;
}

bool filled(std::string_view text, const ThemePalette& palette)
{
    return primary_button(text, palette.primary_bg, palette.primary_text).clicked;
}

// The service cards open with a title and its state tag, and a muted line under them.
void card_head(std::string_view title, const CardTag& tag, std::string_view detail, const ThemePalette& palette)
{
    plain_label(title, 15, palette.text_strong);
    ImGui::SameLine();
    outline_tag(tag.text, tag.colour);
    text_label(detail, palette.text_muted);
}

// The small button that closes a card's button row and leads to the service's own page.
void page_link(std::string_view text, Page page, const ThemePalette& palette, RequestedPage& requested)
{
    // Stays on the row of the item drawn just before, so the card has to draw a button first.
    ImGui::SameLine();
    if (small_button(text, palette.text_faint))
        requested = page;
}

// Glyph and text stand on the left, hint and button on the right. This click sets app.page at once
// instead of going through `requested`, so a page requested by a card in the same frame would
// replace it.
void draw_update_banner(GuiApp& app, const std::string& text, const ThemePalette& palette)
{
    card_frame(palette, [&] {
        float right = row_right();
        draw_styled(icon_text(k_update_glyph, palette.ok, 18));
        ImGui::SameLine();
        plain_label(text, 13.5f, palette.text_strong);
        const char* button = tr(app.lang, "настройки", "settings");
        const char* hint = tr(app.lang, "там можно скачать и установить", "download and install there");
        float spacing = ImGui::GetStyle().ItemSpacing.x;
        // The hint's left edge is the right border minus the button, one item spacing and the hint
        // itself. With a border at 800, a button of 90, a spacing of 8 and a hint of 200, it
        // starts at 502.
        continue_row_at(right - outline_button_width(button) - spacing - text_width(FontFamily::Proportional, 12, hint));
        text_label(hint, palette.text_faint);
        ImGui::SameLine();
        if (outlined(button, palette))
            app.page = Page::Settings;
    });
}

// Flows the addresses like words in a paragraph: each entry is a copy button, the address and a
// small gap, and an entry that would cross `right` moves to a new row as a whole.
void draw_addresses(const std::vector<std::string>& addresses, Language lang, const ThemePalette& palette, float right)
{
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    float copy_width = text_width(FontFamily::Proportional, 11, tr(lang, "копировать", "copy")) + 12;
    bool first = true;
    for (const std::string& address : addresses) {
        // The last 8 is the dummy drawn at the end of the entry. A copy button of 70, a spacing of
        // 8 and an address of 100 make 186, so an entry starting at 500 wraps when `right` is 650.
        float width = copy_width + spacing + text_width(FontFamily::Monospace, 12, address) + 8;
        if (!first) {
            // SameLine first moves the cursor to where the entry would begin, because only then
            // can its position be tested; NewLine gives that place up again. The first entry skips
            // the test, so an address wider than the card leaves no empty row above it.
            ImGui::SameLine();
            if (ImGui::GetCursorScreenPos().x + width > right)
                ImGui::NewLine();
        }
        first = false;
        // The copy buttons share one caption, so the address keeps their ImGui IDs apart.
        ImGui::PushID(address.c_str());
        copy_button(lang, address, palette.text_muted, palette.border);
        ImGui::PopID();
        ImGui::SameLine();
        code_label(address, palette.link);
        // No spacing here, so the gap after the address is exactly the 8 points counted in
        // `width`.
        ImGui::SameLine(0, 0);
        ImGui::Dummy(ImVec2(8, 0));
    }
}

void draw_computer_card(const DaemonStatus& status, Language lang, const ThemePalette& palette)
{
    ComputerCard card = computer_card(status, lang, palette);
    card_frame(palette, [&] {
        float right = row_right();
        // As a group the two lines count as one item, so the tags continue beside the whole block
        // and not just beside the subtitle.
        ImGui::BeginGroup();
        plain_label(status.name, 19, palette.text_strong);
        text_label(card.subtitle, palette.text_muted);
        ImGui::EndGroup();
        float spacing = ImGui::GetStyle().ItemSpacing.x;
        // Both tags are measured first so that the pair ends at the right border: the clients tag
        // is drawn at this position and the setup tag follows one spacing later.
        continue_row_at(right - tag_width(card.setup.text) - spacing - tag_width(card.clients.text));
        outline_tag(card.clients.text, card.clients.colour);
        ImGui::SameLine();
        outline_tag(card.setup.text, card.setup.colour);
        gap(8);
        draw_addresses(status.addresses, lang, palette, right);
    });
}

void draw_viiper_card(GuiApp& app, const DaemonStatus& status, const ThemePalette& palette, RequestedPage& requested)
{
    ViiperCard card = viiper_card(status, app.lang, palette);
    card_frame(palette, [&] {
        card_head("viiper", card.state, card.detail, palette);
        gap(6);
        text_label(card.pads, palette.text_faint);
        gap(8);
        // viiper_card has already chosen the case from the snapshot. Stop and start act from here,
        // while install only asks for the page that does it.
        switch (card.buttons) {
        case ViiperButtons::StopAndRestart:
            if (outlined(tr(app.lang, "стоп", "stop"), palette))
                stop_viiper_from_gui(app);  // blocks until VIIPER has stopped; no lock is held here
            ImGui::SameLine();
            if (outlined(tr(app.lang, "перезапуск", "restart"), palette))
                start_viiper_async(app, true);
            break;
        case ViiperButtons::Start:
            if (filled(tr(app.lang, "запустить", "start"), palette))
                start_viiper_async(app, false);
            break;
        case ViiperButtons::Install:
            if (filled(tr(app.lang, "установить", "install"), palette))
                requested = Page::Install;
            break;
        }
        // Continues the row of whichever button the switch drew last, so every case has to end
        // with a button.
        page_link(tr(app.lang, "подробнее", "details"), Page::Gamepads, palette, requested);
    });
}

void draw_notifications_card(GuiApp& app, const DaemonStatus& status, const ThemePalette& palette, RequestedPage& requested)
{
    NotificationsCard card = notifications_card(status, app.lang, palette);
    card_frame(palette, [&] {
        card_head(tr(app.lang, "уведомления", "notifications"), card.count, card.detail, palette);
        gap(6);
        for (const std::string& line : card.recent)
            text_label(line, palette.text);
        gap(8);
        // Goes straight to the live store, while the card's count and lines were worked out above
        // from the snapshot, so they do not change in this frame.
        if (outlined(tr(app.lang, "проверить", "test"), palette))
            send_test_notification(*app.state->notifications);
        page_link(tr(app.lang, "все", "all"), Page::Notifications, palette, requested);
    });
}

void draw_screen_card(GuiApp& app, const DaemonStatus& status, const ThemePalette& palette, RequestedPage& requested)
{
    ScreenCard card = screen_card(status, app.lang, palette);
    card_frame(palette, [&] {
        card_head(tr(app.lang, "экран", "screen"), card.state, card.detail, palette);
        gap(6);
        // Set only while the screen is running, so a stopped card is one line shorter.
        if (card.frames)
            text_label(*card.frames, palette.text_faint);
        gap(8);
        // Chosen from the snapshot: a running screen is stopped right here, a stopped one is set
        // up on its own page, the same page the link below opens.
        if (card.running) {
            if (outlined(tr(app.lang, "остановить", "stop"), palette))
                monitor_stop(*app.state->monitor);  // on the UI thread, as the button promises
        } else if (filled(tr(app.lang, "настроить", "set up"), palette)) {
            requested = Page::Screen;
        }
        page_link(tr(app.lang, "открыть", "open"), Page::Screen, palette, requested);
    });
}

void draw_home_assistant_card(GuiApp& app, const DaemonStatus& status, const ThemePalette& palette, RequestedPage& requested)
{
    HomeAssistantCard card = home_assistant_card(status, app.lang, palette);
    card_frame(palette, [&] {
        card_head("home assistant", card.state, card.detail, palette);
        gap(8);
        // The only button already leads to the service's page, so this card has no page_link.
        if (filled(tr(app.lang, "открыть", "open"), palette))
            requested = Page::HomeAssistant;
    });
}

void draw_client_row(const ClientRecord& client, uint64_t now_ms, const ThemePalette& palette)
{
    // Each paired client gets the same dot; how long ago it was seen is told by the text at the
    // end of the row.
    status_dot(palette.ok, true);
    ImGui::SameLine();
    plain_label(client.name, 13, palette.text);
    ImGui::SameLine();
    text_label(client_row_text(client, now_ms), palette.text_faint);
}

void draw_clients_card(GuiApp& app, const ThemePalette& palette, RequestedPage& requested)
{
    // A copy of the list, so a client paired or removed while the card is drawn cannot change it
    // under the loop. It comes from the configuration, not from the status snapshot.
    const std::vector<ClientRecord> clients = config_snapshot(*app.state->config).clients;
    card_frame(palette, [&] {
        float right = row_right();
        ImGui::AlignTextToFramePadding();
        plain_label(tr(app.lang, "подключённые клиенты", "paired clients"), 15, palette.text_strong);
        const char* security = tr(app.lang, "безопасность", "security");
        StyledText caption = small_text(security, palette.text_faint);
        // The button is taken as its caption plus the frame padding on both sides. With a border
        // at 800, a caption of 70 and a padding of 6, it starts at 718.
        continue_row_at(right - text_width(caption.family, caption.size, caption.text) - 2 * ImGui::GetStyle().FramePadding.x);
        if (small_button(security, palette.text_faint))
            requested = Page::Security;
        if (clients.empty()) {
            text_label(tr(app.lang, "пока никого. откройте torvaline на steam deck и добавьте этот пк.",
                           "nobody yet. open torvaline on the steam deck and add this pc."),
                palette.text_muted);
            // Leaves only the lambda, so card_frame still gets to finish the card.
            return;
        }
        // Read once, so the ages in all rows are measured from the same moment.
        uint64_t now = now_ms();
        for (size_t i = 0; i < clients.size(); ++i) {
            // The index gives each row an ID scope of its own, even when two clients have the same
            // name.
            ImGui::PushID(static_cast<int>(i));
            draw_client_row(clients[i], now, palette);
            ImGui::PopID();
        }
    });
}

}  // namespace

// The service cards show the status snapshot in `view`, but their buttons act on the live parts in
// app.state, so the effect of a click shows only with a later snapshot.
void draw_overview_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    const DaemonStatus& status = view.status;
    if (auto banner = update_banner_text(app.pages.updates.release_check, app.lang)) {
        ImGui::PushID("banner");
        draw_update_banner(app, *banner, palette);
        ImGui::PopID();
        gap(10);
    }
    // The gap belongs to the card: without a pause nothing is drawn and no space is left.
    if (draw_pairing_pause_card(app, palette))
        gap(10);
    draw_computer_card(status, app.lang, palette);
    gap(10);
    // Empty at the start of each frame and handed to the service cards and the clients card, which
    // may overwrite it.
    RequestedPage requested;
    ImGui::Columns(2, "##overview-columns", false);
    // ImGui derives a button's ID from its caption, and captions such as "open" occur in more than
    // one card. An ID scope for each card keeps their clicks apart, so a new card needs its own.
    ImGui::PushID("viiper");
    draw_viiper_card(app, status, palette, requested);
    ImGui::PopID();
    gap(12);
    ImGui::PushID("notifications");
    draw_notifications_card(app, status, palette, requested);
    ImGui::PopID();
    // Continues at the top of the second column, beside the first card.
    ImGui::NextColumn();
    ImGui::PushID("screen");
    draw_screen_card(app, status, palette, requested);
    ImGui::PopID();
    gap(12);
    ImGui::PushID("home-assistant");
    draw_home_assistant_card(app, status, palette, requested);
    ImGui::PopID();
    // Back to one column: the clients card starts below the longer of the two and takes the full
    // width.
    ImGui::Columns(1);
    gap(10);
    ImGui::PushID("clients");
    draw_clients_card(app, palette, requested);
    ImGui::PopID();
    // Applied last, so the whole frame is still drawn as the overview and the new page is set for
    // afterwards.
    if (requested)
        app.page = *requested;
}

}  // namespace trv
