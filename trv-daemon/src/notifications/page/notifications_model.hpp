// The notifications page apart from its drawing: the status line under the switch, the hint below it,
// the dot colour of a record and a record's texts cut for display. Pure functions over values; any thread.
#pragma once

#include "gui/theme/palette.hpp"
#include "notifications/notifications.hpp"
#include "trv/i18n.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace trv {

// Outside texts are cut before they reach the toolkit, so one huge notification cannot stall a frame.
constexpr size_t k_notification_name_chars = 200;   // app and summary
constexpr size_t k_notification_body_chars = 2000;  // body and the store's error

// "{backend} · слушает|не слушает · {count} в буфере".
std::string notifications_status_line(const NotificationsStatus& status, Language lang);

struct NotificationsHint {
    std::string text;
    bool error = false;  // red for the store's error; amber for the missing listener
};
// The store's error when there is one, else the listener hint while nothing listens, else nothing.
std::optional<NotificationsHint> notifications_hint(const NotificationsStatus& status, Language lang);

// Low accent, normal amber, critical (and anything above) red.
Rgba urgency_colour(uint8_t urgency, const ThemePalette& palette);

struct NotificationCardText {
    std::string app;
    std::string age;
    std::string summary;
    std::string body;  // empty: no body line
};
NotificationCardText notification_card_text(const Notification& record, uint64_t now_ms);

}  // namespace trv
