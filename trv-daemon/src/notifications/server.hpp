// The object the own notification server serves at /org/freedesktop/Notifications: the four methods of
// the notification interface, answered on the bus thread from the notification store.
#pragma once

#include "dbus/sd_bus.hpp"
#include "notifications/notify.hpp"

#include <memory>

namespace trv {

inline constexpr const char* k_notifications_path = "/org/freedesktop/Notifications";
inline constexpr const char* k_notifications_interface = "org.freedesktop.Notifications";

struct NotificationServer {
    std::shared_ptr<NotificationStore> store;
    NotifyEnv env;
};

// Registers the object on the connection; `server` must outlive the slot.
int add_notifications_object(sd_bus* bus, SdBusSlot& slot, const NotificationServer& server);

// Reads the hints dictionary (a{sv}) of a Notify call at the message's current position.
int read_hints(sd_bus_message* message, std::vector<std::pair<std::string, HintValue>>& hints);

}  // namespace trv
