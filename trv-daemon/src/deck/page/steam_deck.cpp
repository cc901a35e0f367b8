// The steam deck page: the picture card (header, watch and refresh, the picture area) and the decks
// card. The frame update renews the watcher, uploads new frames and draws the full-window view; this
// file only draws from one deck_view_snapshot per frame and the texture the update keeps.
#include "deck/deck.hpp"
#include "deck/page/deck_model.hpp"
#include "gui/app.hpp"
#include "gui/pages/page_rows.hpp"
#include "gui/pages/pages.hpp"
#include "gui/theme/widgets.hpp"
#include "state.hpp"
#include "trv/paths.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

namespace {

// The code point lies in Unicode's private use area, so its shape depends on the face: the button
// that shows it has to push the Material face.
constexpr const char* k_fullscreen_glyph = "\xEE\x97\x90";  // U+E5D0

// Lays the row out from both ends: the dot, title and tags flow from the left, while the buttons
// and the age are measured first and then placed back from the right edge.
void draw_picture_header(GuiApp& app, const DeckViewStatus& view, const ThemePalette& palette, uint64_t now)
{
    DeckHeader header = deck_header(view, app.lang, now);
    float right = row_right();
    // Lowers the text to the height of framed widgets, as the buttons share this line.
    ImGui::AlignTextToFramePadding();
    status_dot(header.live ? palette.ok : palette.text_faint, header.live);
    ImGui::SameLine();
    plain_label(header.title, 16, header.live ? palette.text_strong : palette.text_muted);
    if (header.size) {
        ImGui::SameLine();
        outline_tag(*header.size, palette.text_muted);
    }
    if (header.page) {
        ImGui::SameLine();
        outline_tag(*header.page, palette.text_muted);
    }
    const char* watch = app.pages.deck.watch ? tr(app.lang, "остановить", "stop") : tr(app.lang, "смотреть", "watch");
    const char* refresh = tr(app.lang, "обновить", "refresh");
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Room for the age, its gap included. Without an age it is 0, and the refresh button ends at
    // the right edge.
    float age = header.age ? text_width(FontFamily::Proportional, 12, *header.age) + spacing : 0;
    // With right 700, an age of 40, a gap of 8, refresh 90 and watch 80 wide, the row goes on at
    // 700 - 48 - 90 - 8 - 80 = 474; refresh then spans 562 to 652 and the age 660 to 700.
    continue_row_at(right - age - outline_button_width(refresh) - spacing - outline_button_width(watch));
    // The caption was chosen before the click, so the new word shows one frame later.
    if (outline_button(watch, palette.text, palette.border_strong).clicked)
        toggle_deck_watch(app.pages.deck.watch, app.pages.deck.frame_seen, *app.state->deck, now_ms());
    ImGui::SameLine();
    // With 0 as the counter, the newest frame counts as not yet shown and is loaded again. The
    // watch deadline is left as it is.
    if (outline_button(refresh, palette.text, palette.border_strong).clicked)
        app.pages.deck.frame_seen = 0;
    if (header.age) {
        ImGui::SameLine();
        text_label(*header.age, palette.text_faint);
    }
}

// The background, picture and border go straight to the draw list at screen positions; an
// invisible button or a dummy item takes the same space in the layout and moves the cursor past
// it.
void draw_picture_area(GuiApp& app, const DeckViewStatus& view, const ThemePalette& palette)
{
    // A 1280×800 frame with 900 available gives 760 by 475. Before the first frame the ratio is
    // 1.6 as well, so the empty area has that same size.
    PictureSize size = deck_picture_size(ImGui::CalcItemWidth(), view.width, view.height);
    // Has to be read before the item below is added, as that moves the cursor.
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImVec2 far(corner.x + size.width, corner.y + size.height);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(corner, far, to_imgui_u32(palette.bg_inset), 4);
    if (app.pages.deck.texture) {
        if (ImGui::InvisibleButton("##deck_picture", ImVec2(size.width, size.height)))
            app.pages.deck.fullscreen = true;
        // Asks about the last item added, so nothing may come between this and the button.
        if (ImGui::IsItemHovered())
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The id is widened to pointer size before it is cast to the texture handle. The image is
        // stretched over the rectangle, whose shape comes from the snapshot's sides and not from
        // the texture.
        draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(app.pages.deck.texture->id)), corner, far);
    } else {
        ImGui::Dummy(ImVec2(size.width, size.height));
        const char* empty = tr(app.lang, "дека ещё не присылала кадров", "the deck has not sent a frame yet");
        ImFont* face = font(FontFamily::Proportional, 14);
        ImVec2 text = face->CalcTextSizeA(14, 1e9f, 0, empty);
        // Half of the free space goes on each side: a text 200 wide in an area of 760 starts 280
        // from the left. It was measured without wrapping, as one line.
        draw->AddText(face, 14, ImVec2(corner.x + (size.width - text.x) / 2, corner.y + (size.height - text.y) / 2),
            to_imgui_u32(palette.text_faint), empty);
    }
    // Drawn last, so the picture does not cover the border.
    draw->AddRect(corner, far, to_imgui_u32(palette.border), 4, 0, 1);
}

// Puts the wrapped note on the left and the fullscreen button on the right of one row. The
// button's width must be known first, as it sets where the note wraps.
void draw_picture_note(GuiApp& app, const ThemePalette& palette)
{
    float right = row_right();
    // Stays empty while there is no picture; the code below reads that as "no button".
    std::string button;
    if (app.pages.deck.texture)
        button = fill_braces("{}  {}", { k_fullscreen_glyph, tr(app.lang, "на весь экран", "fullscreen") });
    // The icon face is baked at fewer sizes than asked for: measure with the size it draws at.
    ImFont* icon_face = font(FontFamily::Material, 13);
    // The string is measured and drawn in this same form, since a change of case can change its
    // width.
    std::string caption = caption_case(button);
    // Text plus padding on both sides, which is the width ImGui itself gives a button asked for
    // with width 0, as below.
    float button_width = button.empty() ? 0
                                        : icon_face->CalcTextSizeA(icon_face->FontSize, 1e9f, 0, caption.c_str()).x
            + 2 * ImGui::GetStyle().FramePadding.x;
    // The wrap position counts from the window's left edge and `right` from the screen's, hence
    // the subtraction. With right 900, the window at 100 and a button of 140, text wraps at 650.
    // In a narrow window the note still keeps a column 120 wide.
    ImGui::PushTextWrapPos(std::max(ImGui::GetCursorPosX() + 120, right - ImGui::GetWindowPos().x - button_width - 10));
    ImGui::PushFont(font(FontFamily::Proportional, 12));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(palette.text_faint));
    const char* note = tr(app.lang,
        "дека присылает свою картинку в родном разрешении, пока открыта эта страница. нажмите на неё, чтобы развернуть.",
        "the deck sends its picture at its own resolution while this page is open. click it to fill the window.");
    ImGui::TextUnformatted(note);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
    // The note's colour, font and wrap position are already popped here, so leaving early keeps
    // ImGui's stacks balanced.
    if (button.empty())
        return;
    continue_row_at(right - button_width);
    // The kit's outlined button draws in the text face only; this caption carries an icon glyph.
    ImGui::PushFont(icon_face);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(k_transparent));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(palette.border_strong));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(palette.text));
    bool clicked = ImGui::Button(caption.c_str(), ImVec2(0, 30));
    // Must equal the number of colours pushed above; a further push needs a higher count.
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    if (clicked)
        app.pages.deck.fullscreen = true;
}

// The optional parts follow the name only when present, so rows do not line up as columns; the
// counts and the age are placed from the right edge instead.
void draw_deck_row(Language lang, const DeckClientStatus& client, const ThemePalette& palette, uint64_t now)
{
    DeckRowText row = deck_row_text(client, lang, now);
    float right = row_right();
    status_dot(client.online ? palette.ok : palette.text_faint, client.online);
    ImGui::SameLine();
    plain_label(row.name, 13, palette.text);
    if (row.version) {
        ImGui::SameLine();
        outline_tag(*row.version, palette.text_faint);
    }
    if (row.size) {
        ImGui::SameLine();
        plain_label(*row.size, 12, palette.text_faint);
    }
    if (row.page) {
        ImGui::SameLine();
        plain_label(*row.page, 12, palette.text_muted);
    }
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    float counts = text_width(FontFamily::Proportional, 12, row.counts);
    // With right 700, an age of 50, a gap of 8 and counts of 120, the counts start at 522 and the
    // age at 650.
    continue_row_at(right - text_width(FontFamily::Proportional, 12, row.age) - spacing - counts);
    plain_label(row.counts, 12, palette.text_faint);
    ImGui::SameLine();
    plain_label(row.age, 12, palette.text_faint);
}

void draw_decks_card(Language lang, const DeckViewStatus& view, const ThemePalette& palette, uint64_t now)
{
    float right = row_right();
    plain_label(tr(lang, "подключённые деку", "connected decks"), 15, palette.text);
    std::string count = std::to_string(view.clients.size());
    continue_row_at(right - tag_width(count));
    outline_tag(count, palette.text_muted);
    if (view.clients.empty()) {
        text_label(tr(lang, "пока никто. откройте torvaline на деке и включите трансляцию в настройках.",
                       "nobody yet. open torvaline on the deck and turn sharing on in the settings."),
            palette.text_muted);
        return;
    }
    for (size_t i = 0; i < view.clients.size(); ++i) {
        // The index serves as the id, so decks with the same name do not share one.
        ImGui::PushID(static_cast<int>(i));
        draw_deck_row(lang, view.clients[i], palette, now);
        ImGui::PopID();
    }
}

}  // namespace

// Both cards are drawn from one snapshot and one clock reading, so the header and the rows agree
// on ages within a frame.
void draw_steam_deck_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    const DeckViewStatus deck = deck_view_snapshot(*app.state->deck);
    uint64_t now = now_ms();
    card_frame(palette, [&] {
        draw_picture_header(app, deck, palette, now);
        // Read after the header has run, so a click on the watch button shows or hides this line
        // in the same frame.
        if (!app.pages.deck.watch)
            text_label(tr(app.lang, "наблюдение выключено — дека не передаёт картинку", "watching is off — the deck sends no picture"),
                palette.text_faint);
        draw_picture_area(app, deck, palette);
        draw_picture_note(app, palette);
    });
    gap(10);
    card_frame(palette, [&] { draw_decks_card(app.lang, deck, palette, now); });
}

}  // namespace trv
