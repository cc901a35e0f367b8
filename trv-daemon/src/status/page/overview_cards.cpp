/*
 * Turns the status snapshot into the texts, colours and button choices of the overview's cards.
 * The functions work from their arguments alone and keep nothing between calls, so the page can
 * ask for every card anew in each frame. Texts are patterns whose {} places are filled in order,
 * with the wording picked by language.
 */
#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "status/page/overview.hpp"
#include "trv/text.hpp"

namespace trv {

std::optional<std::string> update_banner_text(const std::optional<UpdateCheck>& check, Language lang)
{
    // The first test protects the second, which reads through `check`. With no text the page
    // leaves out both the banner and its gap.
    if (!check || !check->newer)
        return std::nullopt;
    return fill_braces("{} {} → {}", { tr(lang, "доступно обновление", "update available"), check->current, check->latest });
}

ComputerCard computer_card(const DaemonStatus& status, Language lang, const ThemePalette& palette)
{
    ComputerCard card;
    card.subtitle = fill_braces("{} · {} · {}", { status.hostname, status.platform, status.version });
    // This number comes from the status snapshot, while the rows of the clients card come from the
    // configuration, so the two need not agree.
    card.clients = { fill_braces("{} {}", { std::to_string(status.connected_clients), tr(lang, "клиентов", "clients") }),
        palette.text_muted };
    card.setup = status.setup_done ? CardTag { tr(lang, "настроен", "configured"), palette.ok }
                                   : CardTag { tr(lang, "настройка", "setup"), palette.warn };
    return card;
}

ViiperCard viiper_card(const DaemonStatus& status, Language lang, const ThemePalette& palette)
{
    const ViiperStatus& viiper = status.viiper;
    ViiperCard card;
    card.state = viiper.running ? CardTag { tr(lang, "работает", "running"), palette.ok }
                                : CardTag { tr(lang, "выключен", "off"), palette.err };
    card.detail = viiper.installed ? fill_braces("{} · {}", { viiper.version, viiper.api_addr })
                                   : std::string(tr(lang, "не установлен", "not installed"));
    card.pads = fill_braces("{} {} · {} {}", { std::to_string(status.pads.size()),
        tr(lang, "виртуальных падов", "virtual pads"), viiper.usb_addr, tr(lang, "usb", "usb") });
    // Running is tested first, so a running VIIPER can be stopped even when `installed` is false.
    // Stopped but installed offers start; neither offers install.
    card.buttons = viiper.running ? ViiperButtons::StopAndRestart
        : viiper.installed        ? ViiperButtons::Start
                                  : ViiperButtons::Install;
    return card;
}

NotificationsCard notifications_card(const DaemonStatus& status, Language lang, const ThemePalette& palette)
{
    const NotificationsStatus& notifications = status.notifications;
    NotificationsCard card;
    // The colour tells whether notifications are being received, not how many there are: a count
    // of 0 is still in the `ok` colour while listening.
    card.count = { std::to_string(notifications.count), notifications.listening ? palette.ok : palette.warn };
    card.detail = notifications.listening ? tr(lang, "зеркалирование включено", "mirroring is on")
                                          : tr(lang, "ожидает демон уведомлений", "waiting for a notification daemon");
    // Takes the first two in the order of the snapshot; with one or none the list is just shorter.
    for (size_t i = 0; i < notifications.recent.size() && i < 2; ++i) {
        const Notification& entry = notifications.recent[i];
        // Only the summary is cut; the app's name is shown whole.
        card.recent.push_back(
            fill_braces("{} · {}", { entry.app, ellipsize(entry.summary, k_overview_summary_chars) }));
    }
    return card;
}

ScreenCard screen_card(const DaemonStatus& status, Language lang, const ThemePalette& palette)
{
    const MonitorStatus& monitor = status.monitor;
    ScreenCard card;
    card.running = monitor.running;
    if (!monitor.running) {
        card.state = { tr(lang, "выключен", "off"), palette.text_muted };
        card.detail = tr(lang, "дополнительный монитор или зеркало", "extra monitor or mirror");
        // Leaves `frames` empty and `running` false, which makes the drawing skip the frame line
        // and offer "set up".
        return card;
    }
    card.state = { tr(lang, "в эфире", "live"), palette.ok };
    card.detail = fill_braces("{} · {}×{} · {}",
        { monitor.backend_label, std::to_string(monitor.width), std::to_string(monitor.height), monitor.output });
    // 1500 frames with an age of 40 read "1500 frames · 40 ms".
    card.frames = fill_braces("{} {} · {} {}", { std::to_string(monitor.frames), tr(lang, "кадров", "frames"),
        std::to_string(monitor.frame_age_ms), tr(lang, "мс", "ms") });
    return card;
}

HomeAssistantCard home_assistant_card(const DaemonStatus& status, Language lang, const ThemePalette& palette)
{
    const HaStatus& ha = status.ha;
    HomeAssistantCard card;
    // The order matters: a connection wins, a configured service without one is an error, and only
    // one that was never configured gets the muted tag.
    if (ha.connected)
        card.state = { tr(lang, "онлайн", "online"), palette.ok };
    else if (ha.configured)
        card.state = { tr(lang, "ошибка", "error"), palette.err };
    else
        card.state = { tr(lang, "не настроен", "not set"), palette.text_muted };
    // Depends on `configured` alone, so the address stays visible beside the "error" tag.
    card.detail = ha.configured
        ? fill_braces("{} · {} {}", { ha.url, std::to_string(ha.entities), tr(lang, "сущностей", "entities") })
        : std::string(tr(lang, "свет, сцены и датчики на деке", "lights, scenes and sensors on the deck"));
    return card;
}

std::string client_row_text(const ClientRecord& client, uint64_t now_ms)
{
    // The name is left out because draw_client_row prints it just before this text.
    return fill_braces("{} · {}", { client.id, ago_text(client.last_seen_ms, now_ms) });
}

}  // namespace trv
