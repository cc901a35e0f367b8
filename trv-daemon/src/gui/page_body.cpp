#include "gui/page_body.hpp"

#include "gui/app.hpp"
#include "gui/fonts.hpp"
#include "gui/pages/pages.hpp"
#include "gui/theme/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <vector>

namespace trv {

namespace {

constexpr PageTitles k_titles[k_page_count] = {
    { "обзор", "overview", "состояние компьютера и быстрые действия", "computer state and quick actions" },
    { "геймпады", "gamepads", "виртуальные usb-пады через viiper", "virtual usb pads through viiper" },
    { "экран", "screen", "дополнительный монитор или зеркало, 1280×800 по умолчанию",
        "extra monitor or mirror, 1280×800 by default" },
    { "стим дек", "steam deck", "что сейчас на экране деки и какие деку подключены",
        "what is on the deck's screen and which decks are connected" },
    { "звук", "audio", "трансляция звука компьютера или выбранных приложений на steam deck",
        "stream the computer's sound, or picked applications, to the steam deck" },
    { "уведомления", "notifications", "зеркалирование системных уведомлений на steam deck",
        "mirror desktop notifications to the steam deck" },
    { "home assistant", "home assistant", "свет, сцены и датчики прямо с дека", "lights, scenes and sensors from the deck" },
    { "пульт", "control", "питание и запуск приложений; то же самое умеет дека.",
        "power actions and application launch; the deck can do the same." },
    { "bluetooth", "bluetooth", "наушники, клавиатуры и другие устройства; заряд виден сразу.",
        "headphones, keyboards and other devices, with battery where reported." },
    { "аддоны", "addons", "пакеты расширяют деку и демон: действия здесь, темы и часы на деке",
        "packages extend the deck and the daemon: actions here, themes and clocks on the deck" },
    { "безопасность", "security", "пароль сопряжения, токены и доступ из сети", "pairing password, tokens and network access" },
    { "установка", "install", "viiper и системные инструменты", "viiper and the system tools" },
    { "настройки", "settings", "имя, язык, тема и запуск", "name, language, theme and startup" },
    { "журнал", "log", "последние события демона", "recent daemon events" },
};

using PageDraw = void (*)(GuiApp&, const PageView&);

constexpr PageDraw k_draw[k_page_count] = {
    draw_overview_page,
    draw_gamepads_page,
    draw_screen_page,
    draw_steam_deck_page,
    draw_audio_page,
    draw_notifications_page,
    draw_home_assistant_page,
    draw_control_page,
    draw_bluetooth_page,
    draw_addons_page,
    draw_security_page,
    draw_install_page,
    draw_settings_page,
    draw_log_page,
};

}  // namespace

const PageTitles& page_titles(Page page)
{
    return k_titles[static_cast<int>(page)];
}

void show_page(GuiApp& app, const ThemePalette& palette)
{
    // One copy for the whole frame: the page may change the record (and its status) while it draws.
    const DaemonStatus status = app.status;
    Page page = app.page;
    const PageTitles& titles = page_titles(page);
    draw_page_header(palette, tr(app.lang, titles.title_ru, titles.title_en),
        tr(app.lang, titles.subtitle_ru, titles.subtitle_en));
    k_draw[static_cast<int>(page)](app, PageView { palette, status });
}

void draw_page_header(const ThemePalette& palette, std::string_view title, std::string_view subtitle)
{
    ImGui::BeginGroup();
    wrapped_text(title, FontFamily::Proportional, 25, palette.text_strong);
    if (!subtitle.empty())
        wrapped_text(subtitle, FontFamily::Proportional, 12.5f, palette.text_muted);
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
}

namespace {

// Window-local inner right edges of the cards being drawn, innermost last (UI thread only).
std::vector<float> g_card_rights;

}  // namespace

float card_inner_right()
{
    return g_card_rights.empty() ? ImGui::GetWindowContentRegionMax().x : g_card_rights.back();
}

void same_line_at(float local_x)
{
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(local_x, ImGui::GetCursorPosX()));
}

void card_separator(const ThemePalette& palette)
{
    ImGui::Dummy(ImVec2(0, 2));
    ImVec2 start = ImGui::GetCursorScreenPos();
    float right = ImGui::GetWindowPos().x - ImGui::GetScrollX() + card_inner_right();
    ImGui::GetWindowDrawList()->AddLine(start, ImVec2(right, start.y), to_imgui_u32(palette.border), 1);
    ImGui::Dummy(ImVec2(0, 3));
}

namespace {

// A 1 px frame (and a fill, when given) drawn behind `content` once its height is known, with the
// given inner margins; content wraps and right-aligns inside the frame.
void framed_box(float width, ImVec2 margin, const Rgba* fill, Rgba border, const std::function<void()>& content)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImDrawListSplitter splitter;  // a local splitter, so boxes can nest
    splitter.Split(draw, 2);
    splitter.SetCurrentChannel(draw, 1);
    ImGui::SetCursorScreenPos(ImVec2(corner.x + margin.x, corner.y + margin.y));
    ImGui::BeginGroup();
    float inner = width - 2 * margin.x;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
    ImGui::PushItemWidth(inner);
    g_card_rights.push_back(ImGui::GetCursorPosX() + inner);
    content();
    g_card_rights.pop_back();
    ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImVec2 far(corner.x + width, ImGui::GetItemRectMax().y + margin.y);
    splitter.SetCurrentChannel(draw, 0);
    if (fill)
        draw->AddRectFilled(corner, far, to_imgui_u32(*fill));
    draw->AddRect(corner, far, to_imgui_u32(border), 0, 0, 1);
    splitter.Merge(draw);
    ImGui::SetCursorScreenPos(corner);
    ImGui::Dummy(ImVec2(width, far.y - corner.y));
}

}  // namespace

void card_frame(const ThemePalette& palette, const std::function<void()>& content)
{
    framed_box(ImGui::GetContentRegionAvail().x, ImVec2(14, 12), nullptr, palette.border, content);
}

void inset_box(float width, const ThemePalette& palette, const std::function<void()>& content)
{
    framed_box(width, ImVec2(10, 10), &palette.bg_inset, palette.border, content);
}

}  // namespace trv
