/*
 * Turns the store's status and its records into the short texts and colours the page draws.
 * Nothing is kept between calls: the language, the palette and the current time are passed in.
 */
#include "notifications/page/notifications_model.hpp"

#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "trv/text.hpp"

namespace trv {

std::string notifications_status_line(const NotificationsStatus& status, Language lang)
{
    // In English this reads, for example, "mako · listening · 12 buffered".
    return fill_braces("{} · {} · {} {}",
        { ellipsize(status.backend, k_notification_name_chars),
            status.listening ? tr(lang, "слушает", "listening") : tr(lang, "не слушает", "not listening"),
            std::to_string(status.count), tr(lang, "в буфере", "buffered") });
}

std::optional<NotificationsHint> notifications_hint(const NotificationsStatus& status, Language lang)
{
    // The error comes first because a receiver that failed is usually not listening either, and
    // the general hint would hide the cause.
    if (!status.error.empty())
        return NotificationsHint { ellipsize(status.error, k_notification_body_chars), true };
    if (!status.listening) {
        return NotificationsHint { tr(lang, "нужен запущенный демон уведомлений: mako, swaync, dunst, kde или gnome.",
                                       "a notification daemon must be running: mako, swaync, dunst, kde or gnome."),
            false };
    }
    return std::nullopt;
}

Rgba urgency_colour(uint8_t urgency, const ThemePalette& palette)
{
    if (urgency == 0)
        return palette.accent;
    return urgency == 1 ? palette.warn : palette.err;
}

NotificationCardText notification_card_text(const Notification& record, uint64_t now_ms)
{
    // Only the copies for display are shortened; the record keeps its full text. The age needs
    // both times in milliseconds.
    return {
        .app = ellipsize(record.app, k_notification_name_chars),
        .age = ago_text(record.ts, now_ms),
        .summary = ellipsize(record.summary, k_notification_name_chars),
        .body = ellipsize(record.body, k_notification_body_chars),
    };
}

}  // namespace trv
