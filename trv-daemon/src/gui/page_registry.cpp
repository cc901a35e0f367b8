/*
 * Holds the constant table that ties each Page value to its texts, icon, draw function and
 * optional sidebar hooks. Lookups by Page index it directly, which is why a compile-time check
 * ties row order to the enumeration; lookups by environment name scan it instead.
 */
#include "gui/page_registry.hpp"

#include "gui/app.hpp"

#include <array>
#include <cstring>

namespace trv {

namespace {

// An empty optional means no dot, so the entry is marked only while at least one pad is listed in
// the last status snapshot.
std::optional<Rgba> pads_dot(const GuiApp& app, const ThemePalette& palette)
{
    return app.status.pads.empty() ? std::nullopt : std::optional(palette.ok);
}

std::optional<Rgba> unread_dot(const GuiApp& app, const ThemePalette& palette)
{
    return app.status.notifications.unread > 0 ? std::optional(palette.warn) : std::nullopt;
}

// The page refreshes its entities as soon as it is opened from the sidebar.
void refresh_home_assistant(GuiApp& app)
{
    // Nothing is fetched here: the stamp is only set back, so the data reads as 60 s old to
    // whatever compares it with the clock.
    app.pages.ha.refreshed_at = std::chrono::steady_clock::now() - std::chrono::seconds(60);
}

// Trailing fields left out of a row default to nullptr; a row that sets on_select but has no dot
// must spell out nullptr for the dot, as Home Assistant does. Icons are UTF-8 bytes: EE A1 B1
// carries the bits 1110, 100001 and 110001, which is U+E871. A new icon must lie within the range
// baked for the Material face, U+E000 to U+F8FF.
constexpr std::array<PageEntry, k_page_count> k_pages = { {
    { Page::Overview, nullptr, "обзор", "overview", "состояние компьютера и быстрые действия",
        "computer state and quick actions", "\xEE\xA1\xB1", draw_overview_page },  // U+E871
    { Page::Gamepads, nullptr, "геймпады", "gamepads", "виртуальные usb-пады через viiper",
        "virtual usb pads through viiper", "\xEE\xA8\xA8", draw_gamepads_page, pads_dot },  // U+EA28
    { Page::Screen, "screen", "экран", "screen", "дополнительный монитор или зеркало, 1280×800 по умолчанию",
        "extra monitor or mirror, 1280×800 by default", "\xEE\xBD\x9B", draw_screen_page },  // U+EF5B
    { Page::SteamDeck, "deck", "стим дек", "steam deck", "что сейчас на экране деки и какие деку подключены",
        "what is on the deck's screen and which decks are connected", "\xEE\xA8\xA8", draw_steam_deck_page },  // U+EA28
    { Page::Audio, "audio", "звук", "audio", "трансляция звука компьютера или выбранных приложений на steam deck",
        "stream the computer's sound, or picked applications, to the steam deck", "\xEE\x8C\xAD",
        draw_audio_page },  // U+E32D
    { Page::Notifications, nullptr, "уведомления", "notifications", "зеркалирование системных уведомлений на steam deck",
        "mirror desktop notifications to the steam deck", "\xEE\x9F\xB5", draw_notifications_page,
        unread_dot },  // U+E7F5
    { Page::HomeAssistant, nullptr, "home assistant", "home assistant", "свет, сцены и датчики прямо с дека",
        "lights, scenes and sensors from the deck", "\xEE\x8A\x83", draw_home_assistant_page, nullptr,
        refresh_home_assistant },  // U+E283
    { Page::Control, nullptr, "пульт", "control", "питание и запуск приложений; то же самое умеет дека.",
        "power actions and application launch; the deck can do the same.", "\xEF\xA3\x87",
        draw_control_page },  // U+F8C7
    { Page::Bluetooth, nullptr, "bluetooth", "bluetooth", "наушники, клавиатуры и другие устройства; заряд виден сразу.",
        "headphones, keyboards and other devices, with battery where reported.", "\xEE\x86\xA7",
        draw_bluetooth_page },  // U+E1A7
    { Page::Addons, nullptr, "аддоны", "addons", "пакеты расширяют деку и демон: действия здесь, темы и часы на деке",
        "packages extend the deck and the daemon: actions here, themes and clocks on the deck", "\xEE\xA1\xBB",
        draw_addons_page },  // U+E87B
    { Page::Security, nullptr, "безопасность", "security", "пароль сопряжения, токены и доступ из сети",
        "pairing password, tokens and network access", "\xEE\x8C\xAA", draw_security_page },  // U+E32A
    { Page::Install, nullptr, "установка", "install", "viiper и системные инструменты", "viiper and the system tools",
        "\xEF\x82\x90", draw_install_page },  // U+F090
    { Page::Settings, nullptr, "настройки", "settings", "имя, язык, тема и запуск", "name, language, theme and startup",
        "\xEE\xA2\xB8", draw_settings_page },  // U+E8B8
    { Page::Log, nullptr, "журнал", "log", "последние события демона", "recent daemon events", "\xEE\xAE\x8E",
        draw_log_page },  // U+EB8E
} };

// page_entry indexes the table by the enumeration's value.
constexpr bool in_enum_order()
{
    // A missing row is caught too: the array's unfilled tail is zeroed, so its page reads as
    // Overview (0) and differs from its index.
    for (size_t i = 0; i < k_pages.size(); ++i) {
        if (static_cast<size_t>(k_pages[i].page) != i)
            return false;
    }
    return true;
}
// The check covers k_page_count rows, so a new enumerator needs both a higher count and a row at
// its own position.
static_assert(in_enum_order());

}  // namespace

std::span<const PageEntry> page_registry()
{
    return k_pages;
}

const PageEntry& page_entry(Page page)
{
    // The index is not range-checked; page must be one of the enumerators.
    return k_pages[static_cast<size_t>(page)];
}

Page page_from_env(const char* value)
{
    if (!value)
        return Page::Overview;
    for (const PageEntry& entry : k_pages) {
        // Rows without a name are skipped first, since strcmp must not get a null pointer. The
        // match is case-sensitive: "deck" opens SteamDeck, while "Deck" falls through to Overview,
        // and so does "log", whose row has no name.
        if (entry.env_name && std::strcmp(entry.env_name, value) == 0)
            return entry.page;
    }
    return Page::Overview;
}

}  // namespace trv
